#pragma once

#include "model/Category.h"
#include "model/InputMode.h"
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
#include <QUrl>
#include <QUuid>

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
// sendMessage: the picked images as one image note, each picked file as a note
// of its own, then the typed text as a text, checklist or link note, or a prompt
// command. One send is all or nothing: its notes and their attachment records
// are saved in one transaction, after their files were written aside; when it
// fails, nothing of it is left and the composer keeps its text and
// attachments, so the user can simply send again.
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
    bool isEventMode(bool forceNote) const;
    // Waits for the files of every send still being written and saves its
    // notes, in the order sent. For the end of the process: the event loop that
    // would have saved them no longer runs, and a send the composer showed as
    // sent must not be lost.
    void finishSendsInFlight();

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
    // A send whose files are being written on the work queue; the composer
    // already shows it as sent.
    struct SendInFlight {
        std::shared_ptr<Send> send;
        QFuture<void> staged;
        QString sentText;
        QList<SelectedMediaItem> sentItems;
    };
    static void stageFiles(Send &send);
    // Saves a send whose files are written, once; when nothing was saved the
    // message comes back unless another took its place.
    void completeSend(const std::shared_ptr<SendInFlight> &flight);
    // Saves the notes of the send in one transaction; false when nothing was saved.
    bool finishSend(const Send &send);
    static std::pair<Note, std::optional<QUrl>> textNote(const QString &content, const std::optional<Category> &category,
                                                         const QDateTime &timestamp, bool isEvent,
                                                         const std::optional<QUuid> &promptId, bool isResponse);
    std::optional<Note> saveNewNote(const Note &note, const char *failurePrefix);
    void clearComposer();
    void handlePromptSelected(const QString &title);

    // Work that follows a saved send.
    void fetchLinkPreview(const QUuid &noteId, const QUrl &url);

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
};
