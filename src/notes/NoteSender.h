#pragma once

#include "model/Category.h"
#include "model/Later.h"
#include "model/Note.h"
#include "notes/AttachmentStaging.h"
#include "notes/LinkPreviewUtil.h"
#include "notes/SelectedMediaItem.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ContentViewModel;
class PromptCommandRunner;
class Store;

// Makes the notes of a send. One send is all or nothing: its notes and their
// attachment records are saved in one transaction, after their files were
// written aside; when it fails, nothing of it is left.
//
// A send of a few small items is made at once. A larger one, or one with
// files still to read, is recorded in the store the moment it is sent (its
// text, category, mode, time and the picked paths), its files are read and
// written on the note work queue, and the transaction that saves its notes
// removes the record. So however the process ends meanwhile, the send is not
// lost: the next start finds the record and makes the send from it (resume).
class NoteSender : public QObject
{
    Q_OBJECT

public:
    // The runner makes the notes of prompt commands and starts their replies.
    NoteSender(Store &store, ContentViewModel &contentViewModel, PromptCommandRunner &promptCommandRunner,
               QObject *parent = nullptr);
    // Ends as stop() ends: what is recorded is left to the next start, the rest saved.
    ~NoteSender() override;

    // What a send is made of, as the person sent it.
    struct Request {
        QString text; // untrimmed; a prompt command, a link, a checklist or plain text
        QList<SelectedMediaItem> items; // already in memory
        QStringList paths; // picked files still to read
        std::optional<Category> category;
        bool isEvent = false;
        QDateTime timestamp;
    };
    // What a send reports about the picked files it could not read, once it has
    // read them, in the order picked.
    using FilesLeftOut = std::function<void(const QList<SelectedMediaItem::ReadError> &)>;
    // Offers a send that saved nothing back to where it came from: true when
    // taken there (the composer was free), so that it is not kept for later.
    using GiveBack = std::function<bool(const QString &text, const QList<SelectedMediaItem> &items)>;
    struct Replies {
        GiveBack giveBack;
        FilesLeftOut leftOut;
    };
    enum class Outcome {
        saved, // made at once
        notSaved, // made at once, and refused: nothing of it is stored
        underway, // recorded where it could be, and on its way
    };
    // A send with nothing in it (blank text, no items, no paths) saves nothing.
    // When the paths all fail to read, a text sent with them is given back
    // rather than saved, as when nothing was picked.
    Outcome send(const Request &request, Replies replies = {});
    // At start: makes the sends a run that ended first left recorded, reading
    // their files again; a file gone meanwhile is reported as one that cannot
    // be read ("Failed to read file: "), and the send keeps its text and the
    // rest.
    void resume();
    // For a logout's request to save: saves every send whose files are
    // written, and waits for the files of a send not recorded (one holding
    // items made in memory) to save it too. Recorded sends still reading go on.
    void finish();
    // For the end of the process, when the event loop that would save them no
    // longer runs: recorded sends still reading or writing their files stop
    // after the step at hand and are left to the next start; every other send
    // is saved as finish() saves it. Nothing is given back from then on.
    void stop();

    // Saves one note made from text and puts it first in the timeline. A text
    // that is one web link becomes a link note whose preview is fetched
    // afterwards, unless it is a command or a reply. Nothing when the save failed
    // ("Error saving text note: " is printed).
    std::optional<Note> createTextNote(const QString &content, const std::optional<Category> &category,
                                       const QDateTime &timestamp, bool isEvent, const std::optional<QUuid> &promptId,
                                       bool isResponse);
    // Link previews that have arrived and wait for their save, which the next
    // turns make; finish() and stop() save them at once.
    qsizetype previewsWaiting() const { return m_previewsToSave.size(); }
    void setLinkPreviewLimits(const LinkPreviewUtil::FetchLimits &limits) { m_linkPreviewLimits = limits; }

    // Test seam: each step of a send, told on the thread that takes it as it
    // begins; a step may be held there. `recording` comes before the record's
    // transaction, on the thread that sent; reading and staging on the work
    // queue; committing and shown on the thread that sent.
    enum class SendStep { recording, reading, staging, committing, shown };
    using SendStepObserver = std::function<void(SendStep)>;
    static void setSendStepObserver(SendStepObserver observer);

private:
    // One send: its notes in the order they are made, the picked items, and the
    // files written for it.
    struct Send {
        QList<Note> notes;
        QList<SelectedMediaItem> images;
        QList<SelectedMediaItem> files;
        std::optional<QUrl> link; // the last note's
        std::optional<QString> commandText; // the last note is a prompt command
        AttachmentStaging staging;
    };
    // What a send is made of before its files are read: the note made of its
    // text (none for a blank text), the items already in memory and the paths
    // still to read.
    struct SendPlan {
        std::optional<QUuid> categoryId;
        QDateTime timestamp;
        std::optional<Note> textNote;
        std::optional<QUrl> link;
        std::optional<QString> commandText;
        QList<SelectedMediaItem> items;
        QStringList paths;
    };
    // A send made of its plan, its files written aside; or stopped on the way,
    // when it holds nothing to save.
    struct PreparedSend {
        enum class State { written, stopped };
        State state = State::written;
        Send send;
        QList<SelectedMediaItem::ReadError> failures;
        qsizetype itemCount = 0; // read and in memory, whether written or not
    };
    // A send whose files are read and written on the work queue.
    struct SendInFlight {
        // Where the send lives until its notes are saved: in its record, or
        // only in this run (an item made in memory names no file to read again).
        enum class Kept { recorded, inThisRun };
        // Where it came from: a person who waits for it, or the start.
        enum class Origin { sent, resumed };
        Kept kept = Kept::inThisRun;
        Origin origin = Origin::sent;
        QUuid recordId; // when recorded
        bool readsFiles = false; // has paths to read: when none could be, the text goes back
        std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
        QFuture<PreparedSend> prepared;
        QString sentText;
        QList<SelectedMediaItem> sentItems;
        Replies replies;
    };
    // What became of a send whose preparation ended.
    enum class Completion { leftToNextStart, givenBack, saved, notSaved };

    SendPlan planSend(const QString &messageText, const std::optional<Category> &category, bool isEvent,
                      const QDateTime &timestamp) const;
    // Reads, makes the notes and writes the files: on any thread.
    static PreparedSend prepareSend(const SendPlan &plan, const std::atomic<bool> &stop);
    static bool stageFiles(Send &send, const std::atomic<bool> &stop);
    // The send's record; none when it names an item made in memory or could not be made.
    std::optional<QUuid> recordSend(const Request &request, const SendPlan &plan);
    void startSend(const SendPlan &plan, const std::shared_ptr<SendInFlight> &flight);
    // Saves a send whose files are written, once.
    void completeSend(const std::shared_ptr<SendInFlight> &flight);
    Completion complete(SendInFlight &flight, PreparedSend &prepared);
    // Saves the notes of the send in one transaction, with the removal of its
    // record; false when nothing was saved.
    bool finishSend(const Send &send, const std::optional<QUuid> &recordId = std::nullopt);
    void forgetRecord(const QUuid &recordId);
    static std::pair<Note, std::optional<QUrl>> textNote(const QString &content, const std::optional<Category> &category,
                                                         const QDateTime &timestamp, bool isEvent,
                                                         const std::optional<QUuid> &promptId, bool isResponse);

    // Work that follows a saved send.
    void fetchLinkPreview(const QUuid &noteId, const QUrl &url);
    // Saves the previews that have arrived, together, as many as the turn has
    // time for; the rest in the next turns. All of them with `all`.
    void savePreviews(bool all);

    static QString storedName(qsizetype index, const QString &filename);

    Store &m_store;
    ContentViewModel &m_contentViewModel;
    PromptCommandRunner &m_promptCommandRunner;
    LinkPreviewUtil::FetchLimits m_linkPreviewLimits;

    // Whether the process is ending: nothing goes back to the composer then.
    enum class Phase { running, ending };
    Phase m_phase = Phase::running;
    QList<std::shared_ptr<SendInFlight>> m_sendsInFlight; // in the order sent
    struct ArrivedPreview {
        QUuid noteId;
        QUrl url;
        std::optional<LinkPreviewUtil::LPResult> result;
    };
    QList<ArrivedPreview> m_previewsToSave; // in the order they arrived
    Later m_previewSaver{this, [this] { savePreviews(false); }};
    qint64 m_previewSaveNs = 1'000'000; // what the last slice took a preview
};
