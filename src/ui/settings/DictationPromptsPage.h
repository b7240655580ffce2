#pragma once

#include "model/AIPrompt.h"
#include "ui/settings/KeyedCardColumn.h"
#include "ui/settings/SettingsPageFrame.h"

#include <memory>

class AIPromptViewModel;
class PromptEmptyState;
class QVBoxLayout;
class SystemSettingViewModel;

// The dictation prompts: the built-in ones read-only, then the add row and the
// user's own, editable, newest first. The one voice input uses is not deleted.
class DictationPromptsPage : public SettingsPageFrame
{
    Q_OBJECT

public:
    DictationPromptsPage(AIPromptViewModel &prompts, SystemSettingViewModel &settings, QWidget *parent = nullptr);
    ~DictationPromptsPage() override;

    QWidget *cardFor(const QUuid &promptId) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshCards();
    bool isUsedForVoiceInput(const AIPrompt &prompt) const;

    AIPromptViewModel &m_prompts;
    SystemSettingViewModel &m_settings;
    QWidget *const m_defaultColumn;
    QVBoxLayout *const m_defaultLayout;
    PromptEmptyState *const m_emptyState;
    QWidget *const m_customColumn;
    QVBoxLayout *const m_customLayout;
    std::unique_ptr<KeyedCardColumn> m_defaultCards;
    std::unique_ptr<KeyedCardColumn> m_customCards;
};
