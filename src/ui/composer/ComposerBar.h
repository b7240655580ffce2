#pragma once

#include "app/EditorText.h"
#include "notes/SelectedMediaItem.h"

#include <QPointer>
#include <QWidget>

class ComposerBackend;
class ComposerReturnKeyFilter;
class PromptMenuViewModel;
class QCheckBox;
class QHBoxLayout;
class QPlainTextEdit;
class QToolButton;
class SystemSettingViewModel;
class VoiceInputBar;
struct VoiceInput;

// The composer of every screen that has one: a multi-line editor sent with a
// plain Return or the send button, the "/" prompt menu's trigger and pick, and
// the voice row; besides them, the parts a screen asks for (the note/event
// switch, attachments sent at once, the emoji picker, a restart button). What
// the text is and what sending does belong to the screen's ComposerBackend; the
// bar keeps no state of its own besides the editor's focus.
class ComposerBar : public QWidget
{
    Q_OBJECT

public:
    struct Parts {
        bool inputModeSwitch = false;
        bool attachments = false;
        bool emoji = false;
        bool restart = false;
    };
    // The lower pane under a timeline, or the card the Ask-AI screen outlines.
    enum class Shape { pane, card };

    ComposerBar(ComposerBackend &backend, PromptMenuViewModel &promptMenuViewModel, const Parts &parts, Shape shape,
                QWidget *parent = nullptr);

    // The text editor: the prompt menu installs its own key handling on it (an
    // event filter installed later sees each key first).
    QPlainTextEdit *editor() const { return m_messageEditor; }

    // The screen in whose coordinates the editor's position is reported to the
    // prompt menu, which that screen places from it; the window until set.
    void setCoordinateSpace(QWidget *screen);

    // Adds the voice row (button, hints, level bars, model state); once, right
    // after construction, where the application has voice input.
    void setVoiceInput(SystemSettingViewModel &settings, const VoiceInput &voice);
    VoiceInputBar *voiceBar() const { return m_voiceBar; }

    // A screen that imposes its own mode hides the note/event switch it asked for.
    void setInputModeSwitchShown(bool shown);

    // The send button and a plain Return, when the backend can send.
    void send();
    // The attach button: picks files and sends them at once with the text; they
    // are read off the GUI thread, and one alert names each file left out, and why.
    void attachFiles();

signals:
    // The attached files were read and sent, and any left out reported (also
    // when none could be read).
    void attachmentsHandled();
    // The restart button: the screen asks before it clears anything.
    void restartRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshMessageText();
    void refreshInputMode();
    void refreshSendButton();
    void refreshIcons();
    void reportEditorPosition();
    void showEmojiPicker();
    void installHandlers();
    void attachmentsRead(const QList<SelectedMediaItem::ReadError> &failures);

    ComposerBackend &m_backend;
    PromptMenuViewModel &m_promptMenuViewModel;
    const Parts m_parts;
    const Shape m_shape;
    QPointer<QWidget> m_coordinateSpace;

    QToolButton *const m_attachButton;
    QToolButton *const m_emojiButton;
    QCheckBox *const m_inputModeSwitch;
    QPlainTextEdit *const m_messageEditor;
    EditorText m_editorText;
    ComposerReturnKeyFilter *const m_returnKeyFilter;
    QToolButton *const m_restartButton;
    QToolButton *const m_sendButton;
    QWidget *const m_bottomRow;
    QHBoxLayout *m_bottomLayout = nullptr;
    VoiceInputBar *m_voiceBar = nullptr;
};
