#include "ui/settings/SystemPromptsPage.h"

#include "ai/AIPromptViewModel.h"
#include "ui/settings/PromptEmptyState.h"
#include "ui/settings/SystemPromptCard.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const QString pageTitle = QStringLiteral("System Prompts");
const QString introText = QStringLiteral(
    "System prompts are pre-configured AI assistants for common tasks like summarizing, generating to-do lists, or "
    "composing emails. Enable the prompts you want to use in your note editor.");
const QString emptyHeadline = QStringLiteral("No System Prompts");
const QString emptySubline = QStringLiteral("System prompts are predefined prompts for common tasks");
} // namespace

SystemPromptsPage::SystemPromptsPage(AIPromptViewModel &prompts, QWidget *parent)
    : SettingsPageFrame(pageTitle, parent)
    , m_prompts(prompts)
    , m_emptyState(new PromptEmptyState(QStringLiteral("gear.badge"), 48, emptyHeadline, emptySubline))
    , m_cardColumn(new QWidget)
    , m_cardLayout(new QVBoxLayout(m_cardColumn))
    , m_cards(std::make_unique<KeyedCardColumn>(m_cardLayout))
{
    setObjectName(QStringLiteral("systemPromptsPage"));
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(12);
    useListForm();
    addIntro(introText);
    addListWidget(m_emptyState);
    addListWidget(m_cardColumn);
    endList();
    connect(&m_prompts, &AIPromptViewModel::promptsChanged, this, &SystemPromptsPage::refreshCards);
    refreshCards();
}

SystemPromptsPage::~SystemPromptsPage() = default;

SystemPromptCard *SystemPromptsPage::cardFor(const QUuid &promptId) const
{
    return static_cast<SystemPromptCard *>(m_cards->card(promptId));
}

void SystemPromptsPage::showEvent(QShowEvent *event)
{
    SettingsPageFrame::showEvent(event);
    if (!event->spontaneous())
        m_prompts.fetchPrompts();
}

void SystemPromptsPage::refreshCards()
{
    QList<AIPrompt> shown;
    for (const AIPrompt &prompt : m_prompts.prompts()) {
        if (prompt.isSystemPrompt)
            shown.append(prompt);
    }
    std::stable_sort(shown.begin(), shown.end(),
                     [](const AIPrompt &a, const AIPrompt &b) { return a.systemPromptOrder < b.systemPromptOrder; });
    QList<QUuid> ids;
    QHash<QUuid, AIPrompt> byId;
    for (const AIPrompt &prompt : shown) {
        ids.append(prompt.id);
        byId.insert(prompt.id, prompt);
    }
    m_cards->sync(
        ids,
        [&](const QUuid &id) -> QWidget * {
            return new SystemPromptCard(byId.value(id), m_prompts, SystemPromptCard::Switch::shown, m_cardColumn);
        },
        [](QWidget *card) { static_cast<SystemPromptCard *>(card)->refreshFromRecord(); });
    m_emptyState->setVisible(ids.isEmpty());
}
