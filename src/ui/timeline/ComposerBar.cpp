#include "ui/timeline/ComposerBar.h"

#include "ai/PromptMenuViewModel.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/SelectedMediaItem.h"
#include "model/ConsoleLine.h"
#include "ui/common/FileDialog.h"
#include "ui/common/MessageBox.h"
#include "ui/common/SymbolIcons.h"
#include "ui/common/Theme.h"
#include "ui/common/FocusedTextInput.h"
#include "ui/timeline/ComposerReturnKeyFilter.h"
#include "ui/timeline/VoiceInputBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

const QString notePlaceholder = QStringLiteral("/ for AI prompts or Type a note...");
const QString eventPlaceholder = QStringLiteral("Create an event...");
const QString eventSwitchText = QStringLiteral("Event");
const QString eventSwitchHelp =
    QStringLiteral("Toggle between Note mode (for regular notes) and Event mode (for tasks with checkboxes)");
const QString attachText = QStringLiteral("Attach Files");
const QString notAttachedTitle = QStringLiteral("Not Attached");
const QString emojiText = QStringLiteral("Show emoji picker");
const QString sendText = QStringLiteral("Send");
const QString messageText = QStringLiteral("Message");

// The emoji the picker offers; Linux has no character palette every desktop shares.
const char *const emojiChoices[] = {
    "😀", "😂", "😊", "😍", "🤔", "😎", "😢", "😡", "👍", "👎", "👏", "🙏", "💪", "👀", "🎉", "🔥",
    "❤️", "💡", "✅", "❌", "⚠️", "⭐", "📌", "📎", "📅", "⏰", "📝", "📚", "💼", "🏠", "🛒", "☕",
};

QToolButton *iconButton(QWidget *parent, const QString &objectName, const QString &accessibleName, int iconSize)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(iconSize, iconSize));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

ComposerBar::ComposerBar(ContentViewModel &contentViewModel, ChattingInputViewModel &inputViewModel,
                         PromptMenuViewModel &promptMenuViewModel, bool showInputModeToggle, QWidget *parent)
    : QWidget(parent)
    , m_contentViewModel(contentViewModel)
    , m_inputViewModel(inputViewModel)
    , m_promptMenuViewModel(promptMenuViewModel)
    , m_showInputModeToggle(showInputModeToggle)
    , m_attachButton(iconButton(this, QStringLiteral("attachButton"), attachText, 22))
    , m_emojiButton(iconButton(this, QStringLiteral("emojiButton"), emojiText, 22))
    , m_inputModeSwitch(new QCheckBox(eventSwitchText, this))
    , m_messageEditor(new QPlainTextEdit(this))
    , m_editorText(m_messageEditor)
    , m_returnKeyFilter(new ComposerReturnKeyFilter(m_messageEditor))
    , m_sendButton(iconButton(this, QStringLiteral("sendButton"), sendText, 26))
    , m_bottomRow(new QWidget(this))
{
    setObjectName(QStringLiteral("composerBar"));
    m_inputModeSwitch->setObjectName(QStringLiteral("inputModeSwitch"));
    m_inputModeSwitch->setAccessibleName(eventSwitchText);
    m_inputModeSwitch->setToolTip(eventSwitchHelp);
    m_inputModeSwitch->setVisible(m_showInputModeToggle);
    m_messageEditor->setObjectName(QStringLiteral("messageEditor"));
    m_messageEditor->setAccessibleName(messageText);
    m_messageEditor->setFrameShape(QFrame::NoFrame);
    m_messageEditor->setTabChangesFocus(true);

    buildLayout();
    bindViewModel();
    refreshIcons();
    refreshMessageText();
    refreshInputMode();
    refreshSendButton();
}

bool ComposerBar::hasContent() const
{
    // Blanks count: an editor holding only spaces can be "sent" (and is then refused).
    return !m_inputViewModel.messageText().isEmpty() || !m_inputViewModel.selectedMediaItems().isEmpty();
}

void ComposerBar::send()
{
    m_inputViewModel.sendMessage(m_contentViewModel.selectedCategory(), false);
}

void ComposerBar::attachFiles()
{
    m_inputViewModel.setMediaSourceType(ChattingInputViewModel::MediaSourceType::photoLibrary);
    m_inputViewModel.setShowMediaOptions(false);
    const QStringList paths = FileDialog::openFileNames(this, attachText);
    if (paths.isEmpty())
        return;
    // Pictures are decoded and re-encoded on the note work queue, never here.
    m_attachButton->setEnabled(false);
    // Taking the future itself, the continuation also runs when the reading failed
    // as a whole, so the button always comes back.
    SelectedMediaItem::fromFiles(paths).then(this, [this, paths](QFuture<SelectedMediaItem::ReadResult> read) {
        if (read.resultCount() > 0) {
            attachmentsRead(read.result());
            return;
        }
        SelectedMediaItem::ReadResult nothing;
        for (const QString &path : paths)
            nothing.failures << SelectedMediaItem::ReadError{QFileInfo(path).fileName(),
                                                             SelectedMediaItem::ReadError::Reason::unreadable, QString()};
        attachmentsRead(nothing);
    });
}

void ComposerBar::attachmentsRead(const SelectedMediaItem::ReadResult &read)
{
    m_attachButton->setEnabled(true);
    if (!read.items.isEmpty()) {
        m_inputViewModel.setSelectedMediaItems(m_inputViewModel.selectedMediaItems() + read.items);
        send();
    }
    if (!read.failures.isEmpty()) {
        QStringList reasons;
        for (const SelectedMediaItem::ReadError &failure : read.failures)
            reasons << failure.description();
        MessageBox::inform(this, notAttachedTitle, reasons.join(QLatin1Char('\n')), MessageBox::Icon::warning);
    }
    emit attachmentsHandled();
}

void ComposerBar::setVoiceInput(SystemSettingViewModel &settings, const VoiceInput &voice)
{
    if (m_voiceBar)
        return;
    m_voiceBar = new VoiceInputBar(settings, voice, m_bottomRow);
    static_cast<QHBoxLayout *>(m_bottomRow->layout())->insertWidget(0, m_voiceBar);
    connect(m_voiceBar, &VoiceInputBar::voiceButtonClicked, this,
            [this] { m_messageEditor->setFocus(Qt::OtherFocusReason); });
}

void ComposerBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    installPromptHandler();
    if (m_voiceBar) {
        // Dictation goes to the composer that came on screen last: into the
        // focused field, else onto the end of this composer's text.
        QPointer<ComposerBar> self(this);
        m_voiceBar->installLocalHandlers(
            [self] {
                if (self)
                    self->m_messageEditor->setFocus(Qt::OtherFocusReason);
            },
            [self](const QString &text) {
                if (FocusedTextInput::insertTextAtFirstResponder(text) || !self)
                    return;
                self->m_inputViewModel.setMessageText(self->m_inputViewModel.messageText() + text);
            });
    }
    // Each appearance gives the editor the keyboard, as dictation expects.
    m_messageEditor->setFocus(Qt::OtherFocusReason);
    if (!m_appeared) {
        m_appeared = true;
        reportEditorPosition();
    }
}

void ComposerBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    reportEditorPosition();
}

void ComposerBar::buildLayout()
{
    auto *topRow = new QHBoxLayout;
    topRow->setContentsMargins(13, 0, 13, 0);
    topRow->addWidget(m_attachButton);
    topRow->addWidget(m_emojiButton);
    topRow->addStretch(1);
    topRow->addWidget(m_inputModeSwitch);

    auto *bottomRow = new QHBoxLayout(m_bottomRow);
    bottomRow->setContentsMargins(13, 0, 13, 0);
    bottomRow->addStretch(1);
    bottomRow->addWidget(m_sendButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(8);
    layout->addLayout(topRow);
    auto *editorRow = new QHBoxLayout;
    editorRow->setContentsMargins(10, 0, 0, 0);
    editorRow->addWidget(m_messageEditor);
    layout->addLayout(editorRow, 1);
    layout->addWidget(m_bottomRow);

    // The editor's own background goes, so it reads as part of the pane.
    QPalette palette = m_messageEditor->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_messageEditor->setPalette(palette);
    m_messageEditor->viewport()->setAutoFillBackground(false);
}

void ComposerBar::bindViewModel()
{
    connect(&m_inputViewModel, &ChattingInputViewModel::messageTextChanged, this, [this] {
        refreshMessageText();
        refreshSendButton();
        // The "/" menu follows the text in note mode only.
        if (m_inputViewModel.selectedInputMode() == InputMode::note)
            m_promptMenuViewModel.handleTextChange(m_inputViewModel.messageText());
    });
    connect(&m_inputViewModel, &ChattingInputViewModel::selectedMediaItemsChanged, this, &ComposerBar::refreshSendButton);
    // Only the switch stores a mode: the mode also changes when a category is
    // opened or a screen forces its own, and neither is the person's choice.
    connect(&m_inputViewModel, &ChattingInputViewModel::selectedInputModeChanged, this,
            &ComposerBar::refreshInputMode);
    connect(&m_contentViewModel, &ContentViewModel::selectedCategoryChanged, this,
            [this] { m_inputViewModel.loadInputMode(); });
    connect(&m_promptMenuViewModel, &PromptMenuViewModel::showPromptMenuChanged, this, [this] {
        m_returnKeyFilter->setPromptMenuOpen(m_promptMenuViewModel.showPromptMenu());
        reportPromptAnchor();
    });
    m_returnKeyFilter->setPromptMenuOpen(m_promptMenuViewModel.showPromptMenu());

    connect(m_messageEditor, &QPlainTextEdit::textChanged, this,
            [this] { m_inputViewModel.setMessageText(m_editorText.text()); });
    connect(m_messageEditor, &QPlainTextEdit::cursorPositionChanged, this, &ComposerBar::reportPromptAnchor);
    connect(m_returnKeyFilter, &ComposerReturnKeyFilter::returnPressed, this, [this] {
        if (hasContent())
            send();
    });
    connect(m_sendButton, &QToolButton::clicked, this, &ComposerBar::send);
    connect(m_attachButton, &QToolButton::clicked, this, &ComposerBar::attachFiles);
    connect(m_emojiButton, &QToolButton::clicked, this, &ComposerBar::showEmojiPicker);
    connect(m_inputModeSwitch, &QCheckBox::toggled, this, [this](bool on) {
        const InputMode mode = on ? InputMode::event : InputMode::note;
        m_inputViewModel.setSelectedInputMode(mode);
        m_inputViewModel.saveInputMode(mode);
        refreshInputMode();
    });
    connect(&Theme::instance(), &Theme::changed, this, [this] {
        refreshIcons();
        refreshSendButton();
    });
}

void ComposerBar::refreshMessageText()
{
    const QString text = m_inputViewModel.messageText();
    if (m_editorText.text() == text)
        return;
    const QSignalBlocker blocker(m_messageEditor);
    m_editorText.setText(text);
    m_messageEditor->moveCursor(QTextCursor::End);
}

void ComposerBar::refreshInputMode()
{
    const bool event = m_inputViewModel.selectedInputMode() == InputMode::event;
    const QSignalBlocker blocker(m_inputModeSwitch);
    m_inputModeSwitch->setChecked(event);
    m_messageEditor->setPlaceholderText(event ? eventPlaceholder : notePlaceholder);
}

void ComposerBar::refreshSendButton()
{
    const bool content = hasContent();
    m_sendButton->setEnabled(content);
    const QPalette palette = QApplication::palette();
    m_sendButton->setIcon(SymbolIcons::icon(QStringLiteral("arrow.up.circle.fill"),
                                            content ? palette.color(QPalette::WindowText)
                                                    : palette.color(QPalette::PlaceholderText)));
}

void ComposerBar::refreshIcons()
{
    m_attachButton->setIcon(SymbolIcons::icon(QStringLiteral("plus.circle.fill")));
    m_emojiButton->setIcon(SymbolIcons::icon(QStringLiteral("face.smiling")));
    m_inputModeSwitch->setIcon(SymbolIcons::icon(QStringLiteral("checkmark.circle")));
}

void ComposerBar::reportEditorPosition()
{
    if (!isVisible())
        return;
    m_promptMenuViewModel.setTextEditorPosition(QPointF(m_messageEditor->mapTo(window(), QPoint(0, 0))));
}

void ComposerBar::reportPromptAnchor()
{
    if (!m_promptMenuViewModel.showPromptMenu() || !m_messageEditor->isVisible())
        return;
    reportEditorPosition();
    const QRect cursor = m_messageEditor->cursorRect();
    emit promptMenuAnchorChanged(QRect(m_messageEditor->viewport()->mapToGlobal(cursor.topLeft()), cursor.size()));
}

void ComposerBar::showEmojiPicker()
{
    QPointer<QWidget> focused = QApplication::focusWidget();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("emojiPicker"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto *grid = new QWidget(menu);
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(2);
    const int columns = 8;
    int index = 0;
    for (const char *emoji : emojiChoices) {
        const QString text = QString::fromUtf8(emoji);
        auto *button = new QToolButton(grid);
        button->setText(text);
        button->setAccessibleName(text);
        button->setAutoRaise(true);
        QFont font = button->font();
        font.setPixelSize(20);
        button->setFont(font);
        connect(button, &QToolButton::clicked, this, [this, menu, focused, text] {
            menu->close();
            // The character goes where the keyboard focus was, else into the editor.
            if (focused)
                focused->setFocus(Qt::OtherFocusReason);
            else
                m_messageEditor->setFocus(Qt::OtherFocusReason);
            if (!ChattingInputViewModel::insertTextAtFirstResponder(text))
                m_inputViewModel.setMessageText(m_inputViewModel.messageText() + text);
        });
        layout->addWidget(button, index / columns, index % columns);
        ++index;
    }
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(grid);
    menu->addAction(action);
    menu->popup(m_emojiButton->mapToGlobal(QPoint(0, m_emojiButton->height())));
}

void ComposerBar::installPromptHandler()
{
    // The composer shown last owns the prompt menu's pick.
    QPointer<ComposerBar> self(this);
    m_promptMenuViewModel.setOnPromptSelected([self](const AIPrompt &prompt) {
        QMetaObject::invokeMethod(
            self,
            [self, title = prompt.title] {
                if (!self)
                    return;
                printConsoleLine(QStringLiteral("Note view - prompt title ") + title);
                self->m_inputViewModel.setMessageText(QStringLiteral("/[") + title + QStringLiteral("] "));
            },
            Qt::QueuedConnection);
    });
}
