#include "ui/composer/ComposerBar.h"

#include "ai/PromptMenuViewModel.h"
#include "model/ConsoleLine.h"
#include "model/Later.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/SelectedMediaItem.h"
#include "ui/common/FileDialog.h"
#include "ui/common/MessageBox.h"
#include "ui/common/SymbolIcons.h"
#include "ui/composer/ComposerBackend.h"
#include "ui/composer/ComposerReturnKeyFilter.h"
#include "ui/composer/VoiceInputBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

const QString eventSwitchText = QStringLiteral("Event");
const QString eventSwitchHelp = QStringLiteral(
    "Toggle between Note mode (for regular notes) and Event mode (for tasks with checkboxes)");
const QString attachText = QStringLiteral("Attach Files");
const QString notAttachedTitle = QStringLiteral("Not Attached");
const QString emojiText = QStringLiteral("Show emoji picker");
const QString restartText = QStringLiteral("Restart chat");
const QString sendText = QStringLiteral("Send");
const QString messageText = QStringLiteral("Message");

// The emoji the picker offers; Linux has no character palette every desktop shares.
const char *const emojiChoices[] = {
    "😀",      "😂", "😊", "😍", "🤔",   "😎", "😢", "😡", "👍", "👎", "👏", "🙏", "💪", "👀", "🎉",    "🔥",
    "❤️", "💡", "✅", "❌", "⚠️", "⭐", "📌", "📎", "📅", "⏰", "📝", "📚", "💼", "🏠", "🛒", "☕",
};

// The colour emoji font the set-up installs.
const QString colourEmojiFamily = QStringLiteral("Noto Color Emoji");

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

ComposerBar::ComposerBar(ComposerBackend &backend, PromptMenuViewModel &promptMenuViewModel, const Parts &parts,
                         Shape shape, QWidget *parent)
    : QWidget(parent)
    , m_backend(backend)
    , m_promptMenuViewModel(promptMenuViewModel)
    , m_parts(parts)
    , m_shape(shape)
    , m_attachButton(iconButton(this, QStringLiteral("attachButton"), attachText, 22))
    , m_emojiButton(iconButton(this, QStringLiteral("emojiButton"), emojiText, 22))
    , m_inputModeSwitch(new QCheckBox(eventSwitchText, this))
    , m_messageEditor(new QPlainTextEdit(this))
    , m_editorText(m_messageEditor)
    , m_returnKeyFilter(new ComposerReturnKeyFilter(m_messageEditor))
    , m_restartButton(iconButton(this, QStringLiteral("restartButton"), restartText, 24))
    , m_sendButton(iconButton(this, QStringLiteral("sendButton"), sendText, shape == Shape::pane ? 26 : 24))
    , m_bottomRow(new QWidget(this))
{
    setObjectName(QStringLiteral("composerBar"));
    m_attachButton->setVisible(m_parts.attachments);
    m_emojiButton->setVisible(m_parts.emoji);
    m_restartButton->setVisible(m_parts.restart);
    m_inputModeSwitch->setObjectName(QStringLiteral("inputModeSwitch"));
    m_inputModeSwitch->setAccessibleName(eventSwitchText);
    m_inputModeSwitch->setToolTip(eventSwitchHelp);
    m_inputModeSwitch->setVisible(m_parts.inputModeSwitch);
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

void ComposerBar::setCoordinateSpace(QWidget *screen)
{
    m_coordinateSpace = screen;
    reportEditorPosition();
}

void ComposerBar::send()
{
    if (m_backend.canSend())
        m_backend.send();
}

void ComposerBar::attachFiles()
{
    m_backend.aboutToAttach();
    const QStringList paths = FileDialog::openFileNames(this, attachText, QString(), FileDialog::StartIn::pictures);
    if (paths.isEmpty())
        return;
    // The send is made now; its files are read, and pictures decoded and
    // re-encoded, on the note work queue, never here.
    m_attachButton->setEnabled(false);
    QPointer<ComposerBar> self(this);
    m_backend.sendFiles(paths, [self](const QList<SelectedMediaItem::ReadError> &failures) {
        if (self)
            self->attachmentsRead(failures);
    });
}

void ComposerBar::attachmentsRead(const QList<SelectedMediaItem::ReadError> &failures)
{
    m_attachButton->setEnabled(true);
    if (!failures.isEmpty()) {
        QStringList reasons;
        for (const SelectedMediaItem::ReadError &failure : failures)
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
    m_bottomLayout->insertWidget(m_bottomLayout->indexOf(m_restartButton) + 1, m_voiceBar);
    connect(m_voiceBar, &VoiceInputBar::voiceButtonClicked, this,
            [this] { m_messageEditor->setFocus(Qt::OtherFocusReason); });
}

void ComposerBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    installHandlers();
    // Each appearance gives the editor the keyboard, as dictation expects.
    m_messageEditor->setFocus(Qt::OtherFocusReason);
    reportEditorPosition();
}

void ComposerBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    reportEditorPosition();
}

void ComposerBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        refreshIcons();
        refreshSendButton();
    }
    QWidget::changeEvent(event);
}

void ComposerBar::buildLayout()
{
    const bool pane = m_shape == Shape::pane;
    // The pane sets its rows in from its edges; the card's outline does that itself.
    const int rowInset = pane ? 13 : 0;

    auto *topRow = new QHBoxLayout;
    topRow->setContentsMargins(rowInset, 0, rowInset, 0);
    topRow->addWidget(m_attachButton);
    topRow->addWidget(m_emojiButton);
    topRow->addStretch(1);
    topRow->addWidget(m_inputModeSwitch);

    m_bottomLayout = new QHBoxLayout(m_bottomRow);
    m_bottomLayout->setContentsMargins(rowInset, 0, pane ? rowInset : 8, 0);
    m_bottomLayout->addWidget(m_restartButton);
    m_bottomLayout->addStretch(1);
    m_bottomLayout->addWidget(m_sendButton);

    auto *layout = new QVBoxLayout(this);
    if (pane) {
        layout->setContentsMargins(0, 8, 0, 8);
        layout->setSpacing(8);
    } else {
        layout->setContentsMargins(8, 8, 0, 8);
    }
    layout->addLayout(topRow);
    auto *editorRow = new QHBoxLayout;
    editorRow->setContentsMargins(pane ? 10 : 0, 0, 0, 0);
    editorRow->addWidget(m_messageEditor);
    layout->addLayout(editorRow, 1);
    layout->addWidget(m_bottomRow);

    // The editor's own background goes, so it reads as part of the composer.
    QPalette palette = m_messageEditor->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_messageEditor->setPalette(palette);
    m_messageEditor->viewport()->setAutoFillBackground(false);
}

void ComposerBar::bindViewModel()
{
    connect(&m_backend, &ComposerBackend::textChanged, this, [this] {
        refreshMessageText();
        // The "/" menu follows the text of the composer on screen, in note mode only.
        if (isVisible() && m_backend.inputMode() == InputMode::note)
            m_promptMenuViewModel.handleTextChange(m_backend.text());
    });
    connect(&m_backend, &ComposerBackend::canSendChanged, this, &ComposerBar::refreshSendButton);
    connect(&m_backend, &ComposerBackend::inputModeChanged, this, &ComposerBar::refreshInputMode);
    connect(&m_promptMenuViewModel, &PromptMenuViewModel::showPromptMenuChanged, this, [this] {
        const bool open = m_promptMenuViewModel.showPromptMenu();
        m_returnKeyFilter->setPromptMenuOpen(open);
        // Closing the menu forgets where the editor stood.
        if (open)
            reportEditorPosition();
    });
    m_returnKeyFilter->setPromptMenuOpen(m_promptMenuViewModel.showPromptMenu());

    connect(m_messageEditor, &QPlainTextEdit::textChanged, this, [this] { m_backend.setText(m_editorText.text()); });
    // A Return without content is taken all the same: no line break.
    connect(m_returnKeyFilter, &ComposerReturnKeyFilter::returnPressed, this, &ComposerBar::send);
    connect(m_sendButton, &QToolButton::clicked, this, &ComposerBar::send);
    connect(m_attachButton, &QToolButton::clicked, this, &ComposerBar::attachFiles);
    connect(m_emojiButton, &QToolButton::clicked, this, &ComposerBar::showEmojiPicker);
    connect(m_restartButton, &QToolButton::clicked, this, &ComposerBar::restartRequested);
    connect(m_inputModeSwitch, &QCheckBox::toggled, this, [this](bool on) {
        m_backend.setInputMode(on ? InputMode::event : InputMode::note);
        refreshInputMode();
    });
}

void ComposerBar::refreshMessageText()
{
    const QString text = m_backend.text();
    if (m_editorText.text() == text)
        return;
    const QSignalBlocker blocker(m_messageEditor);
    m_editorText.setText(text);
    m_messageEditor->moveCursor(QTextCursor::End);
}

void ComposerBar::refreshInputMode()
{
    const QSignalBlocker blocker(m_inputModeSwitch);
    m_inputModeSwitch->setChecked(m_backend.inputMode() == InputMode::event);
    m_messageEditor->setPlaceholderText(m_backend.placeholder());
    // Qt repaints the editor only when its placeholder appears or goes, not when
    // a shown placeholder changes its text: the old one would stay on screen.
    m_messageEditor->viewport()->update();
}

void ComposerBar::setInputModeSwitchShown(bool shown)
{
    m_inputModeSwitch->setVisible(m_parts.inputModeSwitch && shown);
}

// Tinted from the application's palette: when the theme changes, this bar may
// not have taken the new palette yet.
void ComposerBar::refreshSendButton()
{
    const bool canSend = m_backend.canSend();
    m_sendButton->setEnabled(canSend);
    const QPalette palette = QApplication::palette();
    m_sendButton->setIcon(
        SymbolIcons::icon(QStringLiteral("arrow.up.circle.fill"),
                          canSend ? palette.color(QPalette::WindowText) : palette.color(QPalette::PlaceholderText)));
}

void ComposerBar::refreshIcons()
{
    m_attachButton->setIcon(SymbolIcons::icon(QStringLiteral("plus.circle.fill")));
    m_emojiButton->setIcon(SymbolIcons::icon(QStringLiteral("face.smiling")));
    m_inputModeSwitch->setIcon(SymbolIcons::icon(QStringLiteral("checkmark.circle")));
    m_restartButton->setIcon(SymbolIcons::icon(QStringLiteral("arrow.clockwise.circle.fill")));
}

void ComposerBar::reportEditorPosition()
{
    QWidget *space = m_coordinateSpace ? m_coordinateSpace.data() : window();
    if (!isVisible() || !space->isAncestorOf(m_messageEditor))
        return;
    m_promptMenuViewModel.setTextEditorPosition(QPointF(m_messageEditor->mapTo(space, QPoint(0, 0))));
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
        // The colour font first: text fonts such as DejaVu Sans carry plain
        // outlines for the faces and would otherwise win over it.
        font.setFamilies({colourEmojiFamily, font.family()});
        button->setFont(font);
        connect(button, &QToolButton::clicked, this, [this, menu, focused, text] {
            menu->close();
            // The character goes where the keyboard focus was, else into the editor.
            if (focused)
                focused->setFocus(Qt::OtherFocusReason);
            else
                m_messageEditor->setFocus(Qt::OtherFocusReason);
            if (!ChattingInputViewModel::insertTextAtFirstResponder(text))
                m_backend.setText(m_backend.text() + text);
        });
        layout->addWidget(button, index / columns, index % columns);
        ++index;
    }
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(grid);
    menu->addAction(action);
    menu->popup(m_emojiButton->mapToGlobal(QPoint(0, m_emojiButton->height())));
}

// The composer shown last owns the prompt menu's pick and local dictation. A
// picked prompt replaces the whole text with its command, one turn later.
void ComposerBar::installHandlers()
{
    QPointer<ComposerBar> self(this);
    m_promptMenuViewModel.setOnPromptSelected([self](const AIPrompt &prompt) {
        if (!self)
            return;
        Later::call(self.data(), [self, title = prompt.title] {
            printConsoleLine(self->m_backend.promptPickedLine() + title);
            self->m_backend.setText(QStringLiteral("/[") + title + QStringLiteral("] "));
        });
    });
    if (!m_voiceBar)
        return;
    m_voiceBar->installLocalHandlers(
        [self] {
            if (self)
                self->m_messageEditor->setFocus(Qt::OtherFocusReason);
        },
        [self](const QString &text) {
            if (self)
                self->m_backend.deliverDictation(text);
        });
}
