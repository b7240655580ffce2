#pragma once

#include "ui/settings/SettingsPageFrame.h"

class AIPromptViewModel;
class AIServiceViewModel;
class QButtonGroup;
class QComboBox;
class QLabel;
class QToolButton;
class RecordingTranscribeManager;
class SystemSettingViewModel;
class ToggleSwitch;

// The five settings that steer voice input: global trigger key on or off, which
// key, press-and-hold or toggle, the dictation prompt that rewrites the text
// and the AI service that runs it. Each control writes its setting at once.
// Where this desktop lets no program hear keys globally, the switch says so.
class VoiceInputPage : public SettingsPageFrame
{
    Q_OBJECT

public:
    // Without `voiceInput` the page cannot tell whether global listening works.
    VoiceInputPage(SystemSettingViewModel &settings, AIPromptViewModel &prompts, AIServiceViewModel &services,
                   RecordingTranscribeManager *voiceInput = nullptr, QWidget *parent = nullptr);

private:
    void buildLayout();
    void bindViewModel();
    void refreshGlobalVoiceInput();
    void refreshGlobalVoiceInputState();
    void refreshTriggerKey();
    void refreshActivationMode();
    void refreshProcessingPrompt();
    void refreshProcessingService();

    SystemSettingViewModel &m_settings;
    AIPromptViewModel &m_prompts;
    AIServiceViewModel &m_services;
    RecordingTranscribeManager *m_voiceInput;
    ToggleSwitch *m_globalVoiceInputSwitch;
    QLabel *m_globalVoiceInputState;
    QComboBox *m_triggerKeyPicker;
    QWidget *m_activationModePicker;
    QButtonGroup *m_activationModeGroup;
    QToolButton *m_pressHoldButton;
    QToolButton *m_toggleButton;
    QComboBox *m_processingPromptPicker;
    QComboBox *m_processingServicePicker;
};
