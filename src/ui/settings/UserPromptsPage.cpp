#include "ui/settings/UserPromptsPage.h"

#include "ai/AIPromptViewModel.h"
#include "ui/settings/PromptAddRow.h"
#include "ui/settings/PromptEmptyState.h"
#include "ui/settings/UserPromptCard.h"

#include <QLabel>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
const QString pageTitle = QStringLiteral("User Prompts");
const QString introText = QStringLiteral(
    "User prompts are custom AI assistants you create for your specific needs. Design prompts for tasks you "
    "frequently perform, such as formatting notes, extracting information, or transforming text.");
const QString newTitlePlaceholder = QStringLiteral("New Prompt Title");
const QString emptyHeadline = QStringLiteral("No User Prompts");
const QString emptySubline = QStringLiteral("Create your first prompt to get started");
} // namespace

UserPromptsPage::UserPromptsPage(AIPromptViewModel &prompts, QWidget *parent)
    : SettingsPageFrame(pageTitle, parent)
    , m_prompts(prompts)
    , m_emptyState(new PromptEmptyState(QStringLiteral("text.bubble"), 48, emptyHeadline, emptySubline, this))
    , m_cardColumn(new QWidget)
    , m_cardLayout(new QVBoxLayout(m_cardColumn))
    , m_scrollArea(makeScrollArea(m_cardColumn))
    , m_cards(std::make_unique<KeyedCardColumn>(m_cardLayout))
{
    setObjectName(QStringLiteral("userPromptsPage"));
    auto *intro = new QLabel(introText, this);
    intro->setObjectName(QStringLiteral("introLabel"));
    intro->setWordWrap(true);
    intro->setForegroundRole(QPalette::PlaceholderText);
    intro->setContentsMargins(16, 12, 16, 10);
    auto *addRow = new PromptAddRow(
        m_prompts, newTitlePlaceholder, [this] { m_prompts.addPrompt(); }, this);
    addRow->setContentsMargins(16, 4, 16, 4);

    m_cardLayout->setContentsMargins(16, 8, 16, 16);
    m_cardLayout->setSpacing(12);
    m_cardLayout->addStretch(1);
    contentLayout()->addWidget(intro);
    contentLayout()->addWidget(addRow);
    contentLayout()->addWidget(m_emptyState, 1);
    contentLayout()->addWidget(m_scrollArea, 1);

    connect(&m_prompts, &AIPromptViewModel::promptsChanged, this, &UserPromptsPage::refreshCards);
    refreshCards();
}

UserPromptsPage::~UserPromptsPage() = default;

UserPromptCard *UserPromptsPage::cardFor(const QUuid &promptId) const
{
    return static_cast<UserPromptCard *>(m_cards->card(promptId));
}

void UserPromptsPage::showEvent(QShowEvent *event)
{
    SettingsPageFrame::showEvent(event);
    if (!event->spontaneous())
        m_prompts.fetchPrompts();
}

void UserPromptsPage::refreshCards()
{
    QList<QUuid> ids;
    QHash<QUuid, AIPrompt> byId;
    for (const AIPrompt &prompt : m_prompts.prompts()) {
        if (prompt.isSystemPrompt)
            continue;
        ids.append(prompt.id);
        byId.insert(prompt.id, prompt);
    }
    m_cards->sync(
        ids,
        [&](const QUuid &id) -> QWidget * { return new UserPromptCard(byId.value(id), m_prompts, {}, m_cardColumn); },
        [](QWidget *card) { static_cast<UserPromptCard *>(card)->refreshFromRecord(); });
    m_emptyState->setVisible(ids.isEmpty());
    m_scrollArea->setVisible(!ids.isEmpty());
}
