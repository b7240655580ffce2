#include "ui/main/AskAIView.h"

#include "model/Later.h"
#include "ui/main/AIMessageDelegate.h"
#include "ui/main/AIMessageListModel.h"
#include "ui/main/AIMessageListView.h"
#include "ui/main/AskAIComposerBackend.h"
#include "ui/main/PromptMenuView.h"

#include "ai/AIChattingInputViewModel.h"
#include "ai/AIServiceViewModel.h"
#include "app/SettingsNavigationState.h"
#include "app/SystemSettingViewModel.h"
#include "model/StringExtensions.h"
#include "ui/common/CheckMarkMenuStyle.h"
#include "ui/common/MessageBox.h"
#include "ui/common/SymbolIcons.h"
#include "ui/composer/ComposerBar.h"
#include "ui/composer/VoiceInputBar.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char *const selectAIText = "Select AI";
const char *const aiServicesSettingsText = "AI Services Settings\u2026";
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
constexpr int composerHeight = 130;
// The "/" menu stands 40 points in, its top 300 points above the composer's
// editor, and each placement is printed.
constexpr PromptMenuView::Placement menuPlacement{40, 300, true};

} // namespace

AskAIView::AskAIView(AIChattingInputViewModel &chat, AIServiceViewModel &services, PromptMenuViewModel &promptMenu,
                     SystemSettingViewModel &settings, const VoiceInput &voice, QWidget *parent)
    : QWidget(parent)
    , m_chat(chat)
    , m_services(services)
    , m_navigation(voice.navigation)
    , m_serviceMenuButton(new QPushButton(this))
    , m_serviceMenu(new QMenu(this))
    , m_messageModel(new AIMessageListModel(chat, this))
    , m_messageDelegate(new AIMessageDelegate(this))
    , m_messageList(new AIMessageListView(this))
    , m_emptyState(new QWidget(this))
    , m_emptyIconLabel(new QLabel(m_emptyState))
    , m_composerFrame(new QFrame(this))
    , m_composerBackend(new AskAIComposerBackend(chat, this))
    , m_composer(
          new ComposerBar(*m_composerBackend, promptMenu, {.restart = true}, ComposerBar::Shape::card, m_composerFrame))
    , m_promptMenuView(new PromptMenuView(promptMenu, this))
    , m_spinner(new QTimer(this))
{
    setObjectName(QStringLiteral("askAIView"));
    m_composer->setVoiceInput(settings, voice);
    m_composer->setCoordinateSpace(this);
    buildLayout();
    bindViewModel();
    refreshServices();
    refreshEmptyState();
    refreshWaiting();
}

void AskAIView::buildLayout()
{
    m_serviceMenuButton->setObjectName(QStringLiteral("serviceMenuButton"));
    m_serviceMenuButton->setMenu(m_serviceMenu);
    m_serviceMenuButton->setFlat(true);
    m_serviceMenu->setObjectName(QStringLiteral("serviceMenu"));
    CheckMarkMenuStyle::apply(m_serviceMenu);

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

    m_emptyIconLabel->setObjectName(QStringLiteral("emptyIconLabel"));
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
    for (QLabel *label : {m_emptyIconLabel, emptyTitleLabel, emptyDescriptionLabel}) {
        label->setAlignment(Qt::AlignCenter);
        emptyLayout->addWidget(label);
    }
    emptyLayout->addStretch(1);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));

    m_composerFrame->setObjectName(QStringLiteral("composer"));
    m_composerFrame->setFixedHeight(composerHeight);
    auto *composerLayout = new QVBoxLayout(m_composerFrame);
    composerLayout->setContentsMargins(0, 0, 0, 0);
    composerLayout->addWidget(m_composer);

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
    composerRow->addWidget(m_composerFrame);
    layout->addLayout(composerRow);

    m_promptMenuView->setPlacement(menuPlacement);
    m_spinner->setInterval(80);

    refreshIcons();
}

void AskAIView::refreshIcons()
{
    QColor faint = palette().color(QPalette::PlaceholderText);
    faint.setAlphaF(0.5);
    m_emptyIconLabel->setPixmap(SymbolIcons::icon(QStringLiteral("bubble.left.and.bubble.right"), faint).pixmap(60, 60));
    refreshServices();
}

void AskAIView::bindViewModel()
{
    connect(&m_chat, &AIChattingInputViewModel::messagesChanged, this, &AskAIView::refreshEmptyState);
    connect(&m_chat, &AIChattingInputViewModel::isLoadingChanged, this, &AskAIView::refreshWaiting);
    connect(&m_services, &AIServiceViewModel::servicesChanged, this, &AskAIView::refreshServices);
    connect(&m_services, &AIServiceViewModel::appleIntelligenceServiceChanged, this, &AskAIView::refreshServices);
    connect(m_promptMenuView, &PromptMenuView::promptSettingsRequested, this, &AskAIView::promptSettingsRequested);
    connect(m_composer, &ComposerBar::restartRequested, this, &AskAIView::restart);
    // Each added message scrolls to the newest; the waiting row alone does not.
    connect(m_messageModel, &AIMessageListModel::messageCountChanged, this, [this] {
        if (m_messageModel->messageCount() > 0)
            Later::call(m_messageList, &QListView::scrollToBottom);
    });
    connect(m_spinner, &QTimer::timeout, this, [this] {
        static int angle = 0;
        angle = (angle + 30) % 360;
        m_messageDelegate->setSpinnerAngle(angle);
        if (m_messageModel->isWaiting())
            m_messageList->update(m_messageModel->index(m_messageModel->rowCount() - 1));
    });
}

void AskAIView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_messageList->scrollToBottom();
}

bool AskAIView::eventFilter(QObject *watched, QEvent *event)
{
    // Rows are measured for the list's own width.
    if (watched == m_messageList->viewport() && event->type() == QEvent::Resize) {
        m_messageDelegate->setRowWidth(m_messageList->viewport()->width() - 2 * m_messageList->spacing());
        m_messageList->doItemsLayout();
    }
    return QWidget::eventFilter(watched, event);
}

void AskAIView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
    QWidget::changeEvent(event);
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

QWidget *AskAIView::toolbarItems() const
{
    return m_serviceMenuButton;
}

QString AskAIView::serviceLabel(const AIServiceInstance &service)
{
    // A name stored empty by an earlier version counts as none.
    const QString name = service.name.value_or(QString());
    return name.isEmpty() ? toRawValue(service.provider()) : name;
}

void AskAIView::refreshServices()
{
    m_serviceMenu->clear();
    const std::optional<AIServiceInstance> chosen = m_services.defaultService();
    for (const AIServiceInstance &service : m_services.offeredServices()) {
        QAction *action = m_serviceMenu->addAction(escapedMnemonics(serviceLabel(service)));
        action->setObjectName(QStringLiteral("serviceAction"));
        action->setCheckable(true);
        action->setChecked(service.isDefault);
        connect(action, &QAction::triggered, this, [this, service] {
            m_services.saveService(service, std::nullopt, service.modelName, service.apiKey, service.endpointURL, true);
            refreshServices();
        });
    }
    // With no service to pick the menu would open nothing: it leads to where
    // one is added instead.
    if (m_serviceMenu->isEmpty()) {
        QAction *setUp = m_serviceMenu->addAction(QString::fromUtf8(aiServicesSettingsText));
        setUp->setObjectName(QStringLiteral("aiServicesSettingsAction"));
        setUp->setEnabled(m_navigation);
        connect(setUp, &QAction::triggered, this, [this] {
            m_navigation->setShowSettingsSheet(true);
            m_navigation->setInitSettingsTab(SettingsDestination::aiServices);
        });
    }
    if (chosen) {
        m_serviceMenuButton->setIcon(QIcon());
        m_serviceMenuButton->setText(escapedMnemonics(serviceLabel(*chosen)));
    } else {
        m_serviceMenuButton->setIcon(SymbolIcons::icon(QStringLiteral("sparkles")));
        m_serviceMenuButton->setText(QString::fromUtf8(selectAIText));
    }
    m_serviceMenuButton->setAccessibleName(chosen ? serviceLabel(*chosen) : QString::fromUtf8(selectAIText));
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
