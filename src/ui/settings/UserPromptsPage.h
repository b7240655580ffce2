#pragma once

#include "ui/settings/KeyedCardColumn.h"
#include "ui/settings/SettingsPageFrame.h"

#include <memory>

class AIPromptViewModel;
class PromptEmptyState;
class QScrollArea;
class QVBoxLayout;
class UserPromptCard;

// The user's own AI prompts: the add row, then one editable card per prompt,
// newest first, or the empty state.
class UserPromptsPage : public SettingsPageFrame
{
    Q_OBJECT

public:
    explicit UserPromptsPage(AIPromptViewModel &prompts, QWidget *parent = nullptr);
    ~UserPromptsPage() override;

    UserPromptCard *cardFor(const QUuid &promptId) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshCards();

    AIPromptViewModel &m_prompts;
    PromptEmptyState *const m_emptyState;
    QWidget *const m_cardColumn;
    QVBoxLayout *const m_cardLayout;
    QScrollArea *m_scrollArea;
    std::unique_ptr<KeyedCardColumn> m_cards;
};
