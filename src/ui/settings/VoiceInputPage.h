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
    ToggleSwitch *const m_globalVoiceInputSwitch;
    QLabel *const m_globalVoiceInputState;
    QComboBox *const m_triggerKeyPicker;
    QWidget *const m_activationModePicker;
    QButtonGroup *const m_activationModeGroup;
    QToolButton *const m_pressHoldButton;
    QToolButton *const m_toggleButton;
    QComboBox *const m_processingPromptPicker;
    QComboBox *const m_processingServicePicker;
};
