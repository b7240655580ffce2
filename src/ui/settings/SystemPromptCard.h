#pragma once

#include "model/AIPrompt.h"
#include "ui/settings/SettingsCard.h"

class AIPromptViewModel;
class QLabel;
class QScrollArea;
class QToolButton;
class ToggleSwitch;

// A built-in prompt, read-only: its title and help text, optionally its on/off
// switch, and while open its prompt text in a box at most 200 high. A prompt
// without prompt text has no chevron and does not open.
class SystemPromptCard : public SettingsCard
{
    Q_OBJECT

public:
    enum class Switch { shown, hidden };

    SystemPromptCard(const AIPrompt &prompt, AIPromptViewModel &prompts, Switch enableSwitch, QWidget *parent = nullptr);

    QUuid promptId() const { return m_promptId; }
    bool isExpanded() const { return isOpen(m_promptId); }
    void toggleExpanded();
    void refreshFromRecord();

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void refreshExpanded();
    AIPrompt currentRecord() const;

    AIPromptViewModel &m_prompts;
    const QUuid m_promptId;
    QLabel *const m_titleLabel;
    QLabel *const m_helpLabel;
    ToggleSwitch *m_enableSwitch = nullptr;
    QToolButton *const m_chevronButton;
    QWidget *m_divider;
    QWidget *const m_textSection;
    QLabel *const m_promptTextLabel;
    QScrollArea *const m_promptTextScroll;
};
