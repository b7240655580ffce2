#include "ui/settings/DictationPromptsPage.h"

#include "ai/AIPromptViewModel.h"
#include "app/SystemSettingViewModel.h"
#include "ui/settings/PromptAddRow.h"
#include "ui/settings/PromptEmptyState.h"
#include "ui/settings/SystemPromptCard.h"
#include "ui/settings/UserPromptCard.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const QString pageTitle = QStringLiteral("Dictation Prompts");
const QString introText = QStringLiteral(
    "Dictation prompts process voice input into formatted text. Default prompts provide standard formatting, and you "
    "can create custom prompts for specific use cases.");
const QString defaultHeader = QStringLiteral("Default Prompts");
const QString customHeader = QStringLiteral("Custom Prompts");
const QString newTitlePlaceholder = QStringLiteral("New Dictation Prompt Title");
const QString emptyText = QStringLiteral("No Custom Dictation Prompts");
} // namespace

DictationPromptsPage::DictationPromptsPage(AIPromptViewModel &prompts, SystemSettingViewModel &settings, QWidget *parent)
    : SettingsPageFrame(pageTitle, parent)
    , m_prompts(prompts)
    , m_settings(settings)
    , m_defaultColumn(new QWidget)
    , m_defaultLayout(new QVBoxLayout(m_defaultColumn))
    , m_emptyState(new PromptEmptyState(QStringLiteral("mic.badge.plus"), 36, emptyText, QString()))
    , m_customColumn(new QWidget)
    , m_customLayout(new QVBoxLayout(m_customColumn))
    , m_defaultCards(std::make_unique<KeyedCardColumn>(m_defaultLayout))
    , m_customCards(std::make_unique<KeyedCardColumn>(m_customLayout))
{
    setObjectName(QStringLiteral("dictationPromptsPage"));
    for (QVBoxLayout *layout : {m_defaultLayout, m_customLayout}) {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
    }
    useListForm();
    addIntro(introText);
    addSectionHeader(defaultHeader);
    addListWidget(m_defaultColumn);
    addSectionHeader(customHeader);
    addListWidget(new PromptAddRow(m_prompts, newTitlePlaceholder, [this] { m_prompts.addDictationPrompt(); }));
    addListWidget(m_emptyState);
    addListWidget(m_customColumn);
    endList();

    connect(&m_prompts, &AIPromptViewModel::dictationPromptsChanged, this, &DictationPromptsPage::refreshCards);
    refreshCards();
}

DictationPromptsPage::~DictationPromptsPage() = default;

QWidget *DictationPromptsPage::cardFor(const QUuid &promptId) const
{
    if (QWidget *card = m_defaultCards->card(promptId))
        return card;
    return m_customCards->card(promptId);
}

void DictationPromptsPage::showEvent(QShowEvent *event)
{
    SettingsPageFrame::showEvent(event);
    if (!event->spontaneous())
        m_prompts.fetchPrompts();
}

bool DictationPromptsPage::isUsedForVoiceInput(const AIPrompt &prompt) const
{
    const std::optional<QString> selected = m_settings.selectedDictationPromptId();
    if (!selected)
        return false;
    if (prompt.dictationPromptID && *prompt.dictationPromptID == *selected)
        return true;
    return prompt.id.toString(QUuid::WithoutBraces).toUpper() == *selected;
}

void DictationPromptsPage::refreshCards()
{
    QList<AIPrompt> defaults;
    QList<AIPrompt> custom;
    for (const AIPrompt &prompt : m_prompts.dictationPrompts()) {
        if (!prompt.isDictationPrompt)
            continue;
        (prompt.isDefaultDictationPrompt ? defaults : custom).append(prompt);
    }
    std::stable_sort(defaults.begin(), defaults.end(), [](const AIPrompt &a, const AIPrompt &b) {
        return a.dictationPromptOrder < b.dictationPromptOrder;
    });
    std::stable_sort(custom.begin(), custom.end(),
                     [](const AIPrompt &a, const AIPrompt &b) { return a.createdAt > b.createdAt; });

    QHash<QUuid, AIPrompt> byId;
    QList<QUuid> defaultIds;
    QList<QUuid> customIds;
    for (const AIPrompt &prompt : defaults) {
        defaultIds.append(prompt.id);
        byId.insert(prompt.id, prompt);
    }
    for (const AIPrompt &prompt : custom) {
        customIds.append(prompt.id);
        byId.insert(prompt.id, prompt);
    }
    m_defaultCards->sync(
        defaultIds,
        [&](const QUuid &id) -> QWidget * {
            return new SystemPromptCard(byId.value(id), m_prompts, SystemPromptCard::Switch::hidden, m_defaultColumn);
        },
        [](QWidget *card) { static_cast<SystemPromptCard *>(card)->refreshFromRecord(); });
    m_customCards->sync(
        customIds,
        [&](const QUuid &id) -> QWidget * {
            return new UserPromptCard(
                byId.value(id), m_prompts, [this](const AIPrompt &prompt) { return isUsedForVoiceInput(prompt); },
                m_customColumn);
        },
        [](QWidget *card) { static_cast<UserPromptCard *>(card)->refreshFromRecord(); });
    m_emptyState->setVisible(customIds.isEmpty());
}
