#pragma once

#include "model/Category.h"
#include "model/InputMode.h"
#include "model/Later.h"
#include "model/Note.h"
#include "notes/AttachmentStaging.h"
#include "notes/LinkPreviewUtil.h"
#include "notes/SelectedMediaItem.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AIPromptViewModel;
class AIServiceViewModel;
class ContentViewModel;
class InputModeSettings;
class PromptCommandRunner;
class PromptMenuViewModel;
class Store;

// The composer's model, behind the composer bar, the menu-bar popover and the
// delivery of dictated text. Every note made from user input is made by
// sendMessage or sendFiles: the picked images as one image note, each picked
// file as a note of its own, then the typed text as a text, checklist or link
// note, or a prompt command. One send is all or nothing: its notes and their
// attachment records are saved in one transaction, after their files were
// written aside; when it fails, nothing of it is left and the composer keeps
// its text and attachments, so the user can simply send again.
//
// A send whose files are read or written off the GUI thread is recorded in the
// store the moment it is sent (its text, category, mode, time and the picked
// paths), and the transaction that saves its notes removes the record. So
// however the process ends meanwhile, the send is not lost: the next start
// finds the record and makes the send from it (resumePendingSends).
class ChattingInputViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString messageText READ messageText WRITE setMessageText NOTIFY messageTextChanged)
    Q_PROPERTY(QList<SelectedMediaItem> selectedMediaItems READ selectedMediaItems WRITE setSelectedMediaItems NOTIFY
                   selectedMediaItemsChanged)
    Q_PROPERTY(bool showMediaPicker READ showMediaPicker WRITE setShowMediaPicker NOTIFY showMediaPickerChanged)
    Q_PROPERTY(bool showMediaOptions READ showMediaOptions WRITE setShowMediaOptions NOTIFY showMediaOptionsChanged)
    Q_PROPERTY(MediaSourceType mediaSourceType READ mediaSourceType WRITE setMediaSourceType NOTIFY mediaSourceTypeChanged)
    Q_PROPERTY(InputMode selectedInputMode READ selectedInputMode WRITE setSelectedInputMode NOTIFY selectedInputModeChanged)

public:
    enum class MediaSourceType { camera, photoLibrary };
    Q_ENUM(MediaSourceType)

    // The settings, the prompt library, the service registry and the prompt menu
    // are held weakly and may be absent. Loads the input mode and installs the
    // prompt menu's selection handler.
    ChattingInputViewModel(Store &store, ContentViewModel &contentViewModel, InputModeSettings *systemSettingViewModel,
                           AIPromptViewModel *aiPromptViewModel, AIServiceViewModel *aiServiceViewModel,
                           PromptMenuViewModel *promptMenuViewModel, QObject *parent = nullptr);
    ~ChattingInputViewModel() override;

    QString messageText() const { return m_messageText; }
    void setMessageText(const QString &text);
    QList<SelectedMediaItem> selectedMediaItems() const { return m_selectedMediaItems; }
    void setSelectedMediaItems(const QList<SelectedMediaItem> &items);
    bool showMediaPicker() const { return m_showMediaPicker; }
    void setShowMediaPicker(bool show);
    bool showMediaOptions() const { return m_showMediaOptions; }
    void setShowMediaOptions(bool show);
    MediaSourceType mediaSourceType() const { return m_mediaSourceType; }
    void setMediaSourceType(MediaSourceType type);
    InputMode selectedInputMode() const { return m_selectedInputMode; }
    void setSelectedInputMode(InputMode mode);

    // The composer bar calls this when the person flips its note/event switch: the
    // mode becomes the selected category's mode, else the saved global mode, unless
    // it is only the mode the current screen forces.
    void saveInputMode(InputMode mode);
    // The selected category's mode, else the global mode in force, else note.
    void loadInputMode();
    // A screen that imposes a mode while it is shown (none: it imposes nothing).
    // The mode is taken at once and never stored as the user's default.
    void applyForcedInputMode(std::optional<InputMode> mode);

    // Sends what the composer holds, in the given category (none: no category).
    // forceNote keeps the text from becoming a checklist. A blank message without
    // attachments is left in the composer; after a send that saved everything the
    // composer is empty and the prompt menu hidden.
    void sendMessage(const std::optional<Category> &category, bool forceNote);
    // What a send reports about the picked files it could not read, once it has
    // read them, in the order picked.
    using FilesLeftOut = std::function<void(const QList<SelectedMediaItem::ReadError> &)>;
    // Sends what the composer holds together with the files at these paths,
    // which are read off the GUI thread: the file dialog's Open. The send is
    // recorded and the composer emptied at once. What could be read is sent
    // with the text; when nothing could, the text comes back into the composer
    // (or, when something else was typed there meanwhile, is saved as its own
    // note). `leftOut` hears of the files left out, also when there are none.
    void sendFiles(const QStringList &paths, const std::optional<Category> &category, bool forceNote,
                   FilesLeftOut leftOut = {});
    bool isEventMode(bool forceNote) const;
    // At start: makes the sends a run that ended first left recorded, reading
    // their files again; a file gone meanwhile is reported as one that cannot
    // be read ("Failed to read file: "), and the send keeps its text and the
    // rest.
    void resumePendingSends();
    // For a logout's request to save: saves every send whose files are
    // written, and waits for the files of a send not recorded (one holding
    // items made in memory) to save it too. Recorded sends still reading go on.
    void finishSendsInFlight();
    // For the end of the process, when the event loop that would save them no
    // longer runs: recorded sends still reading or writing their files stop
    // after the step at hand and are left to the next start; every other send
    // is saved as finishSendsInFlight saves it.
    void stopSendsInFlight();
    // Link previews that have arrived and wait for their save, which the next
    // turns make; finishSendsInFlight and stopSendsInFlight save them at once.
    qsizetype previewsWaiting() const { return m_previewsToSave.size(); }

    // Test seam: each step of a send that runs beside the window, told on the
    // thread that takes it as it begins; a step may be held there.
    enum class SendStep { reading, staging, committing, shown };
    using SendStepObserver = std::function<void(SendStep)>;
    static void setSendStepObserver(SendStepObserver observer);

    // Saves one note made from text and puts it first in the timeline. A text
    // that is one web link becomes a link note whose preview is fetched
    // afterwards, unless it is a command or a reply. Nothing when the save failed
    // ("Error saving text note: " is printed).
    std::optional<Note> createTextNote(const QString &content, const std::optional<Category> &category,
                                       const QDateTime &timestamp, bool isEvent, const std::optional<QUuid> &promptId,
                                       bool isResponse);

    // Types dictated text into the focused text field of the application, at
    // its cursor, replacing its selection. False when no such field has the
    // focus. The typing itself is the views' work: the application object
    // installs it with setFocusedTextInserter (without one, nothing is typed).
    static bool insertTextAtFirstResponder(const QString &text);
    using FocusedTextInserter = std::function<bool(const QString &)>;
    static void setFocusedTextInserter(FocusedTextInserter inserter);

    PromptCommandRunner &promptCommandRunner() const { return *m_promptCommandRunner; }
    void setLinkPreviewLimits(const LinkPreviewUtil::FetchLimits &limits) { m_linkPreviewLimits = limits; }

signals:
    void messageTextChanged();
    void selectedMediaItemsChanged();
    void showMediaPickerChanged();
    void showMediaOptionsChanged();
    void mediaSourceTypeChanged();
    void selectedInputModeChanged();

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
    // A send made of its plan, its files written aside; or stopped on the way.
    struct PreparedSend {
        Send send;
        QList<SelectedMediaItem::ReadError> failures;
        qsizetype itemCount = 0;
        bool stopped = false;
    };
    // A send whose files are read and written on the work queue; the composer
    // already shows it as sent.
    struct SendInFlight {
        std::optional<QUuid> recordId; // its PendingSend, when recorded
        std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
        QFuture<PreparedSend> prepared;
        bool fromComposer = false; // else resumed at start
        bool withFiles = false; // the file dialog's send
        QString sentText;
        QList<SelectedMediaItem> sentItems;
        FilesLeftOut leftOut;
    };
    SendPlan planSend(const QString &messageText, const std::optional<Category> &category, bool isEvent,
                      const QDateTime &timestamp) const;
    // Reads, makes the notes and writes the files: on any thread.
    static PreparedSend prepareSend(const SendPlan &plan, const std::atomic<bool> &stop);
    static bool stageFiles(Send &send, const std::atomic<bool> &stop);
    // The send's record, made from the composer as it stands; none when it
    // could not be made.
    std::optional<QUuid> recordSend(const SendPlan &plan, bool isEvent);
    void startSend(const SendPlan &plan, const std::shared_ptr<SendInFlight> &flight);
    // Saves a send whose files are written, once; when nothing was saved the
    // message comes back unless another took its place.
    void completeSend(const std::shared_ptr<SendInFlight> &flight);
    // Saves the notes of the send in one transaction, with the removal of its
    // record; false when nothing was saved.
    bool finishSend(const Send &send, const std::optional<QUuid> &recordId = std::nullopt);
    void forgetRecord(const QUuid &recordId);
    static std::pair<Note, std::optional<QUrl>> textNote(const QString &content, const std::optional<Category> &category,
                                                         const QDateTime &timestamp, bool isEvent,
                                                         const std::optional<QUuid> &promptId, bool isResponse);
    std::optional<Note> saveNewNote(const Note &note, const char *failurePrefix);
    void clearComposer();

    // Work that follows a saved send.
    void fetchLinkPreview(const QUuid &noteId, const QUrl &url);
    // Saves the previews that have arrived, together, as many as the turn has
    // time for; the rest in the next turns. All of them with `all`.
    void savePreviews(bool all);

    static QString storedName(qsizetype index, const QString &filename);

    Store &m_store;
    ContentViewModel &m_contentViewModel;
    QPointer<InputModeSettings> m_systemSettingViewModel;
    QPointer<PromptMenuViewModel> m_promptMenuViewModel;
    PromptCommandRunner *m_promptCommandRunner;
    LinkPreviewUtil::FetchLimits m_linkPreviewLimits;

    QString m_messageText;
    QList<SelectedMediaItem> m_selectedMediaItems;
    bool m_showMediaPicker = false;
    bool m_showMediaOptions = false;
    MediaSourceType m_mediaSourceType = MediaSourceType::photoLibrary;
    InputMode m_selectedInputMode = InputMode::note;
    QList<std::shared_ptr<SendInFlight>> m_sendsInFlight; // in the order sent
    bool m_ending = false; // the process is ending: nothing goes back into the composer
    struct ArrivedPreview {
        QUuid noteId;
        QUrl url;
        std::optional<LinkPreviewUtil::LPResult> result;
    };
    QList<ArrivedPreview> m_previewsToSave; // in the order they arrived
    Later m_previewSaver{this, [this] { savePreviews(false); }};
    qint64 m_previewSaveNs = 1'000'000; // what the last slice took a preview
};
