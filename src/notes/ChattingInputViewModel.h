#pragma once

#include "model/Category.h"
#include "model/InputMode.h"
#include "model/Note.h"
#include "notes/LinkPreviewUtil.h"
#include "notes/NoteSender.h"
#include "notes/SelectedMediaItem.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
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
// delivery of dictated text: the text, the picked attachments, the input mode
// and the prompt pick. Every note made from user input is made by sendMessage
// or sendFiles, which hand what the composer holds to the NoteSender; when a
// send saves nothing the composer keeps (or takes back) its text and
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
    using FilesLeftOut = NoteSender::FilesLeftOut;
    // Sends what the composer holds together with the files at these paths,
    // which are read off the GUI thread: the file dialog's Open. The send is
    // recorded and the composer emptied at once. What could be read is sent
    // with the text; when nothing could, the text comes back into the composer
    // (or, when something else was typed there meanwhile, is saved as its own
    // note). `leftOut` hears of the files left out, also when there are none.
    void sendFiles(const QStringList &paths, const std::optional<Category> &category, bool forceNote,
                   FilesLeftOut leftOut = {});
    bool isEventMode(bool forceNote) const;

    // The sender's life, as the application object leads it: see NoteSender's
    // resume, finish and stop.
    void resumePendingSends() { m_sender->resume(); }
    void finishSendsInFlight() { m_sender->finish(); }
    void stopSendsInFlight() { m_sender->stop(); }
    qsizetype previewsWaiting() const { return m_sender->previewsWaiting(); }
    // Dictated text, the tray's quick note: one note saved at once (NoteSender::createTextNote).
    std::optional<Note> createTextNote(const QString &content, const std::optional<Category> &category,
                                       const QDateTime &timestamp, bool isEvent, const std::optional<QUuid> &promptId,
                                       bool isResponse)
    {
        return m_sender->createTextNote(content, category, timestamp, isEvent, promptId, isResponse);
    }

    // Types dictated text into the focused text field of the application, at
    // its cursor, replacing its selection. False when no such field has the
    // focus. The typing itself is the views' work: the application object
    // installs it with setFocusedTextInserter (without one, nothing is typed).
    static bool insertTextAtFirstResponder(const QString &text);
    using FocusedTextInserter = std::function<bool(const QString &)>;
    static void setFocusedTextInserter(FocusedTextInserter inserter);

    PromptCommandRunner &promptCommandRunner() const { return *m_promptCommandRunner; }
    void setLinkPreviewLimits(const LinkPreviewUtil::FetchLimits &limits) { m_sender->setLinkPreviewLimits(limits); }
    NoteSender &sender() const { return *m_sender; }

signals:
    void messageTextChanged();
    void selectedMediaItemsChanged();
    void showMediaPickerChanged();
    void showMediaOptionsChanged();
    void mediaSourceTypeChanged();
    void selectedInputModeChanged();

private:
    // Puts a send that saved nothing back into the composer, when it is empty.
    NoteSender::GiveBack giveBack();
    void clearComposer();

    Store &m_store;
    ContentViewModel &m_contentViewModel;
    QPointer<InputModeSettings> m_systemSettingViewModel;
    QPointer<PromptMenuViewModel> m_promptMenuViewModel;
    PromptCommandRunner *m_promptCommandRunner;

    QString m_messageText;
    QList<SelectedMediaItem> m_selectedMediaItems;
    bool m_showMediaPicker = false;
    bool m_showMediaOptions = false;
    MediaSourceType m_mediaSourceType = MediaSourceType::photoLibrary;
    InputMode m_selectedInputMode = InputMode::note;
    // Destroyed before the runner, which its last saves may still use.
    std::unique_ptr<NoteSender> m_sender;
};
