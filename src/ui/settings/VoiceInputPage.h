#pragma once

#include "ui/settings/SettingsPageFrame.h"

class AIPromptViewModel;
class AIServiceViewModel;
class QButtonGroup;
class QComboBox;
class QToolButton;
class SystemSettingViewModel;
class ToggleSwitch;

// The five settings that steer voice input: global trigger key on or off, which
// key, press-and-hold or toggle, the dictation prompt that rewrites the text
// and the AI service that runs it. Each control writes its setting at once.
class VoiceInputPage : public SettingsPageFrame
{
    Q_OBJECT

public:
    VoiceInputPage(SystemSettingViewModel &settings, AIPromptViewModel &prompts, AIServiceViewModel &services,
                   QWidget *parent = nullptr);

private:
    void buildLayout();
    void bindViewModel();
    void refreshGlobalVoiceInput();
    void refreshTriggerKey();
    void refreshActivationMode();
    void refreshProcessingPrompt();
    void refreshProcessingService();

    SystemSettingViewModel &m_settings;
    AIPromptViewModel &m_prompts;
    AIServiceViewModel &m_services;
    ToggleSwitch *m_globalVoiceInputSwitch;
    QComboBox *m_triggerKeyPicker;
    QWidget *m_activationModePicker;
    QButtonGroup *m_activationModeGroup;
    QToolButton *m_pressHoldButton;
    QToolButton *m_toggleButton;
    QComboBox *m_processingPromptPicker;
    QComboBox *m_processingServicePicker;
};
