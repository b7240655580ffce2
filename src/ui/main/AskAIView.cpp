#include "ui/main/AskAIView.h"

#include "ui/main/AIMessageDelegate.h"
#include "ui/main/AIMessageListModel.h"
#include "ui/main/AIMessageListView.h"
#include "ui/main/PromptMenuView.h"

#include "ai/AIChattingInputViewModel.h"
#include "ai/AIServiceViewModel.h"
#include "ai/PromptMenuViewModel.h"
#include "app/SystemSettingViewModel.h"
#include "model/ConsoleLine.h"
#include "ui/common/MessageBox.h"
#include "ui/common/SymbolIcons.h"
#include "ui/common/Theme.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char *const placeholderText = "/ for AI prompts or Ask anything...";
const char *const selectAIText = "Select AI";
const char *const restartText = "Restart chat";
const char *const sendText = "Send";
const char *const restartTitle = "Restart Chat";
const char *const restartMessage =
    "Are you sure you want to restart the chat? This will clear all messages and cannot be undone.";
const char *const cancelText = "Cancel";
const char *const restartButtonText = "Restart";
const char *const restartFailedTitle = "Chat Not Cleared";
const char *const restartFailedText = "The messages could not be deleted, so the conversation is kept as it was.";
const char *const emptyTitle = "Ask me anything!";
const char *const emptyDescription = "Start a conversation with AI assistant";
const char *const messagesName = "Messages";
const char *const editorName = "Message";
constexpr int composerHeight = 130;
constexpr int menuLeft = 40;
constexpr int menuAboveEditor = 300;

QToolButton *iconButton(const QString &name, const char *label, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(QString::fromUtf8(label));
    button->setToolTip(QString::fromUtf8(label));
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    return button;
}

} // namespace

AskAIView::AskAIView(AIChattingInputViewModel &chat, AIServiceViewModel &services, PromptMenuViewModel &promptMenu,
                     SystemSettingViewModel &settings, const VoiceInput &voice, QWidget *parent)
    : QWidget(parent)
    , m_chat(chat)
    , m_services(services)
    , m_promptMenu(promptMenu)
    , m_settings(settings)
    , m_serviceMenuButton(new QPushButton(this))
    , m_serviceMenu(new QMenu(this))
    , m_messageModel(new AIMessageListModel(chat, this))
    , m_messageDelegate(new AIMessageDelegate(this))
    , m_messageList(new AIMessageListView(this))
    , m_emptyState(new QWidget(this))
    , m_composer(new QFrame(this))
    , m_messageEditor(new QPlainTextEdit(this))
    , m_editorText(m_messageEditor)
    , m_restartButton(iconButton(QStringLiteral("restartButton"), restartText, this))
    , m_voiceBar(new VoiceInputBar(settings, voice, this))
    , m_sendButton(iconButton(QStringLiteral("sendButton"), sendText, this))
    , m_promptMenuView(new PromptMenuView(promptMenu, this))
    , m_spinner(new QTimer(this))
{
    setObjectName(QStringLiteral("askAIView"));
    buildLayout();
    bindViewModel();
    refreshMessageText();
    refreshServices();
    refreshEmptyState();
    refreshWaiting();
    refreshPromptMenu();
}

void AskAIView::buildLayout()
{
    m_serviceMenuButton->setObjectName(QStringLiteral("serviceMenuButton"));
    m_serviceMenuButton->setMenu(m_serviceMenu);
    m_serviceMenuButton->setFlat(true);
    m_serviceMenu->setObjectName(QStringLiteral("serviceMenu"));

    m_messageList->setObjectName(QStringLiteral("messageList"));
    m_messageList->setAccessibleName(QString::fromUtf8(messagesName));
    m_messageList->setModel(m_messageModel);
    m_messageList->setItemDelegate(m_messageDelegate);
    m_messageList->setFrameShape(QFrame::NoFrame);
    m_messageList->setSelectionMode(QAbstractItemView::NoSelection);
    m_messageList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_messageList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_messageList->setSpacing(6);
    m_messageList->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Only the base is fixed, so every other colour still follows the theme (a
    // style sheet would freeze the palette the list was polished with).
    {
        QPalette clear = m_messageList->palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        m_messageList->setPalette(clear);
    }
    auto *copyAction = new QAction(QStringLiteral("Copy"), m_messageList);
    copyAction->setObjectName(QStringLiteral("copyMessageAction"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setShortcutContext(Qt::WidgetShortcut);
    m_messageList->addAction(copyAction);
    m_messageList->viewport()->installEventFilter(this);
    connect(copyAction, &QAction::triggered, this, [this] {
        const QModelIndex index = m_messageList->currentIndex();
        if (index.isValid() && !index.data().toString().isEmpty())
            QGuiApplication::clipboard()->setText(index.data().toString());
    });

    auto *emptyIcon = new QLabel(m_emptyState);
    emptyIcon->setObjectName(QStringLiteral("emptyIconLabel"));
    auto *emptyTitleLabel = new QLabel(QString::fromUtf8(emptyTitle), m_emptyState);
    emptyTitleLabel->setObjectName(QStringLiteral("emptyTitleLabel"));
    QFont titleFont = emptyTitleLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    emptyTitleLabel->setFont(titleFont);
    auto *emptyDescriptionLabel = new QLabel(QString::fromUtf8(emptyDescription), m_emptyState);
    emptyDescriptionLabel->setForegroundRole(QPalette::PlaceholderText);
    emptyDescriptionLabel->setWordWrap(true);
    auto *emptyLayout = new QVBoxLayout(m_emptyState);
    emptyLayout->setContentsMargins(40, 40, 40, 40);
    emptyLayout->setSpacing(16);
    emptyLayout->addStretch(1);
    for (QLabel *label : {emptyIcon, emptyTitleLabel, emptyDescriptionLabel}) {
        label->setAlignment(Qt::AlignCenter);
        emptyLayout->addWidget(label);
    }
    emptyLayout->addStretch(1);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));

    m_messageEditor->setObjectName(QStringLiteral("messageEditor"));
    m_messageEditor->setAccessibleName(QString::fromUtf8(editorName));
    m_messageEditor->setPlaceholderText(QString::fromUtf8(placeholderText));
    m_messageEditor->setFrameShape(QFrame::NoFrame);
    m_messageEditor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    m_messageEditor->installEventFilter(this);

    auto *bottomRow = new QHBoxLayout;
    bottomRow->setContentsMargins(0, 0, 8, 0);
    bottomRow->addWidget(m_restartButton);
    bottomRow->addWidget(m_voiceBar);
    bottomRow->addStretch(1);
    bottomRow->addWidget(m_sendButton);

    m_composer->setObjectName(QStringLiteral("composer"));
    m_composer->setFixedHeight(composerHeight);
    m_composer->setStyleSheet(QStringLiteral(
        "QFrame#composer { border: 1px solid rgba(142, 142, 147, 0.35); border-radius: 10px; }"));
    auto *composerLayout = new QVBoxLayout(m_composer);
    composerLayout->setContentsMargins(8, 8, 0, 8);
    composerLayout->addWidget(m_messageEditor, 1);
    composerLayout->addLayout(bottomRow);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    header->addStretch(1);
    header->addWidget(m_serviceMenuButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(m_emptyState, 1);
    layout->addWidget(m_messageList, 1);
    auto *composerRow = new QHBoxLayout;
    composerRow->setContentsMargins(12, 0, 12, 8);
    composerRow->addWidget(m_composer);
    layout->addLayout(composerRow);

    m_promptMenuView->hide();
    m_spinner->setInterval(80);

    const auto refreshIcons = [this, emptyIcon] {
        m_restartButton->setIcon(SymbolIcons::icon(QStringLiteral("arrow.clockwise.circle.fill")));
        m_sendButton->setIcon(SymbolIcons::icon(QStringLiteral("arrow.up.circle.fill"),
                                                palette().color(m_chat.messageText().isEmpty() ? QPalette::PlaceholderText
                                                                                               : QPalette::WindowText)));
        QColor faint = palette().color(QPalette::PlaceholderText);
        faint.setAlphaF(0.5);
        emptyIcon->setPixmap(SymbolIcons::icon(QStringLiteral("bubble.left.and.bubble.right"), faint).pixmap(60, 60));
        refreshServices();
        m_messageList->viewport()->update();
    };
    refreshIcons();
    connect(&Theme::instance(), &Theme::changed, this, refreshIcons);
}

void AskAIView::bindViewModel()
{
    connect(&m_chat, &AIChattingInputViewModel::messageTextChanged, this, &AskAIView::refreshMessageText);
    connect(&m_chat, &AIChattingInputViewModel::messagesChanged, this, &AskAIView::refreshEmptyState);
    connect(&m_chat, &AIChattingInputViewModel::isLoadingChanged, this, &AskAIView::refreshWaiting);
    connect(&m_services, &AIServiceViewModel::servicesChanged, this, &AskAIView::refreshServices);
    connect(&m_services, &AIServiceViewModel::appleIntelligenceServiceChanged, this, &AskAIView::refreshServices);
    connect(&m_promptMenu, &PromptMenuViewModel::showPromptMenuChanged, this, &AskAIView::refreshPromptMenu);
    connect(&m_promptMenu, &PromptMenuViewModel::filteredPromptsChanged, this, &AskAIView::refreshPromptMenu);
    connect(m_promptMenuView, &PromptMenuView::promptSettingsRequested, this, &AskAIView::promptSettingsRequested);

    connect(m_messageEditor, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_editorText.text();
        if (text == m_chat.messageText())
            return;
        m_chat.setMessageText(text);
        if (isVisible())
            m_promptMenu.handleTextChange(text);
        refreshSendEnabled();
    });
    connect(m_sendButton, &QToolButton::clicked, this, &AskAIView::send);
    connect(m_restartButton, &QToolButton::clicked, this, &AskAIView::restart);
    connect(m_voiceBar, &VoiceInputBar::voiceButtonClicked, this, [this] { m_messageEditor->setFocus(); });
    // Each added message scrolls to the newest; the waiting row alone does not.
    connect(m_messageModel, &AIMessageListModel::messageCountChanged, this, [this] {
        if (m_messageModel->messageCount() > 0)
            QTimer::singleShot(0, m_messageList, &QListView::scrollToBottom);
    });
    connect(m_spinner, &QTimer::timeout, this, [this] {
        static int angle = 0;
        angle = (angle + 30) % 360;
        m_messageDelegate->setSpinnerAngle(angle);
        if (m_messageModel->isWaiting())
            m_messageList->update(m_messageModel->index(m_messageModel->rowCount() - 1));
    });
}

// This screen owns the "/" menu's pick while it is shown: the pick replaces the
// whole text with the command, one turn later.
void AskAIView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QPointer<AskAIView> self(this);
    m_promptMenu.setOnPromptSelected([self](const AIPrompt &prompt) {
        const QString title = prompt.title;
        QTimer::singleShot(0, self, [self, title] {
            if (!self)
                return;
            printConsoleLine(QStringLiteral("Ask AI view - prompt title ") + title);
            self->m_chat.setMessageText(QStringLiteral("/[") + title + QStringLiteral("] "));
        });
    });
    m_voiceBar->installLocalHandlers(
        [self] {
            if (self)
                self->m_messageEditor->setFocus(Qt::OtherFocusReason);
        },
        [self](const QString &text) {
            if (self)
                self->appendTranscribedText(text);
        });
    m_messageEditor->setFocus(Qt::OtherFocusReason);
    reportEditorPosition();
    m_messageList->scrollToBottom();
}

void AskAIView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    reportEditorPosition();
    if (m_promptMenuView->isVisible())
        refreshPromptMenu();
}

void AskAIView::reportEditorPosition()
{
    if (!isVisible())
        return;
    m_promptMenu.setTextEditorPosition(QPointF(m_messageEditor->mapTo(this, QPoint(0, 0))));
}

bool AskAIView::eventFilter(QObject *watched, QEvent *event)
{
    // Rows are measured for the list's own width.
    if (watched == m_messageList->viewport() && event->type() == QEvent::Resize) {
        m_messageDelegate->setRowWidth(m_messageList->viewport()->width() - 2 * m_messageList->spacing());
        m_messageList->doItemsLayout();
    }
    if (watched == m_messageEditor && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (isReturn && plain && !m_promptMenu.showPromptMenu()) {
            send();
            return true;
        }
        if (isReturn && !plain) {
            // A line break for Shift, Ctrl or Alt with Return, whatever the editor
            // would make of the modifier itself.
            m_messageEditor->insertPlainText(QStringLiteral("\n"));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AskAIView::send()
{
    if (m_chat.messageText().isEmpty())
        return;
    m_chat.sendMessage();
}

void AskAIView::restart()
{
    const int answer = MessageBox::choose(this, QString::fromUtf8(restartTitle), QString::fromUtf8(restartMessage),
                                          {QString::fromUtf8(cancelText), QString::fromUtf8(restartButtonText)}, 0, 0,
                                          1, MessageBox::Icon::warning);
    if (answer != 1)
        return;
    if (!m_chat.clearMessages()) {
        MessageBox::inform(this, QString::fromUtf8(restartFailedTitle), QString::fromUtf8(restartFailedText),
                           MessageBox::Icon::warning);
    }
}

void AskAIView::appendTranscribedText(const QString &text)
{
    m_messageEditor->setFocus();
    m_chat.appendTranscribedText(text);
}

QList<AIServiceInstance> AskAIView::serviceList() const
{
    QList<AIServiceInstance> list{m_services.appleIntelligenceService()};
    list.append(m_services.services());
    return list;
}

QString AskAIView::serviceLabel(const AIServiceInstance &service)
{
    // A name stored empty by an earlier version counts as none.
    const QString name = service.name.value_or(QString());
    return name.isEmpty() ? toRawValue(service.provider()) : name;
}

void AskAIView::setRecording(bool recording)
{
    m_voiceBar->setRecording(recording);
}

void AskAIView::refreshMessageText()
{
    const QString text = m_chat.messageText();
    if (m_editorText.text() != text) {
        const QSignalBlocker blocker(m_messageEditor);
        m_editorText.setText(text);
        m_messageEditor->moveCursor(QTextCursor::End);
        if (isVisible())
            m_promptMenu.handleTextChange(text);
    }
    refreshSendEnabled();
}

void AskAIView::refreshSendEnabled()
{
    const bool empty = m_chat.messageText().isEmpty();
    m_sendButton->setEnabled(!empty);
    m_sendButton->setIcon(SymbolIcons::icon(QStringLiteral("arrow.up.circle.fill"),
                                            palette().color(empty ? QPalette::PlaceholderText : QPalette::WindowText)));
}

void AskAIView::refreshServices()
{
    m_serviceMenu->clear();
    std::optional<AIServiceInstance> chosen;
    for (const AIServiceInstance &service : serviceList()) {
        if (service.isDefault && !chosen)
            chosen = service;
        QAction *action = m_serviceMenu->addAction(serviceLabel(service));
        action->setObjectName(QStringLiteral("serviceAction"));
        action->setCheckable(true);
        action->setChecked(service.isDefault);
        if (service.isDefault)
            action->setIcon(SymbolIcons::icon(QStringLiteral("checkmark")));
        connect(action, &QAction::triggered, this, [this, service] {
            m_services.saveService(service, std::nullopt, service.modelName, service.apiKey, service.endpointURL, true);
            refreshServices();
        });
    }
    if (chosen) {
        m_serviceMenuButton->setIcon(QIcon());
        m_serviceMenuButton->setText(serviceLabel(*chosen));
    } else {
        m_serviceMenuButton->setIcon(SymbolIcons::icon(QStringLiteral("sparkles")));
        m_serviceMenuButton->setText(QString::fromUtf8(selectAIText));
    }
    m_serviceMenuButton->setAccessibleName(m_serviceMenuButton->text());
}

void AskAIView::refreshEmptyState()
{
    const bool empty = m_chat.messages().isEmpty();
    m_emptyState->setVisible(empty);
    // The waiting row still shows under the empty state.
    m_messageList->setMaximumHeight(empty ? 48 : QWIDGETSIZE_MAX);
}

void AskAIView::refreshWaiting()
{
    if (m_chat.isLoading())
        m_spinner->start();
    else
        m_spinner->stop();
}

// The menu's top stands 300 points above the editor's top, 40 points in.
void AskAIView::refreshPromptMenu()
{
    if (!m_promptMenu.showPromptMenu() || !isVisible()) {
        m_promptMenuView->hide();
        return;
    }
    const QPoint editor = m_messageEditor->mapTo(this, QPoint(0, 0));
    const QSize wanted = m_promptMenuView->sizeHint();
    const int width = qMax(120, qMin(wanted.width(), this->width() - 2 * menuLeft));
    const QPoint position(menuLeft, qMax(0, editor.y() - menuAboveEditor));
    printConsoleLine(QStringLiteral("DEBUG: Showing PromptMenuView at position: (%1, %2)").arg(position.x()).arg(position.y()));
    m_promptMenuView->setGeometry(QRect(position, QSize(width, wanted.height())));
    m_promptMenuView->show();
    m_promptMenuView->raise();
}
