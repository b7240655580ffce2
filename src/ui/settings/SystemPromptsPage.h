#pragma once

#include "ui/settings/KeyedCardColumn.h"
#include "ui/settings/SettingsPageFrame.h"

#include <memory>

class AIPromptViewModel;
class PromptEmptyState;
class QVBoxLayout;
class SystemPromptCard;

// The built-in system prompts, one read-only card each with its on/off switch,
// in their catalogue order.
class SystemPromptsPage : public SettingsPageFrame
{
    Q_OBJECT

public:
    explicit SystemPromptsPage(AIPromptViewModel &prompts, QWidget *parent = nullptr);
    ~SystemPromptsPage() override;

    SystemPromptCard *cardFor(const QUuid &promptId) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshCards();

    AIPromptViewModel &m_prompts;
    PromptEmptyState *const m_emptyState;
    QWidget *const m_cardColumn;
    QVBoxLayout *const m_cardLayout;
    std::unique_ptr<KeyedCardColumn> m_cards;
};
