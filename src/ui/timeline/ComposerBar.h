#pragma once

#include "app/EditorText.h"
#include "notes/SelectedMediaItem.h"

#include <QWidget>

class ChattingInputViewModel;
class ComposerReturnKeyFilter;
class ContentViewModel;
class PromptMenuViewModel;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class SystemSettingViewModel;
class VoiceInputBar;
struct VoiceInput;

// The composer under a category's timeline: a multi-line editor sent with Return or
// the send button, attachments (sent at once), the emoji picker, the note/event
// switch, and the "/" prompt menu trigger. Every note is made by the composer's
// model in the category the timeline shows at the moment of sending; the bar keeps
// no state of its own besides the editor's focus.
class ComposerBar : public QWidget
{
    Q_OBJECT

public:
    ComposerBar(ContentViewModel &contentViewModel, ChattingInputViewModel &inputViewModel,
                PromptMenuViewModel &promptMenuViewModel, bool showInputModeToggle, QWidget *parent = nullptr);

    // The text editor: the prompt menu installs its own key handling on it (an
    // event filter installed later sees each key first).
    QPlainTextEdit *editor() const { return m_messageEditor; }

    bool hasContent() const;

    // Adds the voice row (button, hints, level bars, model state); once, right
    // after construction, where the application has voice input.
    void setVoiceInput(SystemSettingViewModel &settings, const VoiceInput &voice);
    VoiceInputBar *voiceBar() const { return m_voiceBar; }

    // The send button and a plain Return with content.
    void send();
    // The attach button: picks files, reads them off the GUI thread, then sends
    // those that could be read and names in one alert each file left out, and why.
    void attachFiles();

signals:
    // Where the prompt menu is to open: the editor's text cursor, in global
    // coordinates; emitted while the menu is open and the cursor moves.
    void promptMenuAnchorChanged(const QRect &globalCursorRect);
    // The attached files were read and sent, and any left out reported (also
    // when none could be read).
    void attachmentsHandled();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshMessageText();
    void refreshInputMode();
    void refreshSendButton();
    void refreshIcons();
    void reportEditorPosition();
    void reportPromptAnchor();
    void showEmojiPicker();
    void installPromptHandler();
    void attachmentsRead(const SelectedMediaItem::ReadResult &read);

    ContentViewModel &m_contentViewModel;
    ChattingInputViewModel &m_inputViewModel;
    PromptMenuViewModel &m_promptMenuViewModel;
    bool m_showInputModeToggle;
    bool m_appeared = false;

    QToolButton *m_attachButton;
    QToolButton *m_emojiButton;
    QCheckBox *m_inputModeSwitch;
    QPlainTextEdit *m_messageEditor;
    EditorText m_editorText;
    ComposerReturnKeyFilter *m_returnKeyFilter;
    QToolButton *m_sendButton;
    QWidget *m_bottomRow;
    VoiceInputBar *m_voiceBar = nullptr;
};
