#pragma once

#include "voice/VoiceSettings.h"

// Settings held in plain fields, for the voice tests.
class FakeVoiceSettings : public VoiceSettings
{
    Q_OBJECT
public:
    using VoiceSettings::VoiceSettings;

    InputMode inputMode() const override { return InputMode::note; }
    void setInputMode(InputMode) override {}
    std::optional<InputMode> forcedInputMode() const override { return std::nullopt; }
    void applyForcedInputMode(std::optional<InputMode>) override {}

    VoiceTriggerKey voiceTriggerKey() const override { return triggerKey; }
    VoiceActivationMode voiceActivationMode() const override { return activationMode; }
    bool enableGlobalVoiceInput() const override { return globalVoiceInput; }
    bool preloadDefaultModel() const override { return preload; }
    QString appleIntelligenceLocale() const override { return locale; }
    std::optional<bool> enableDictionary() const override { return dictionary; }
    std::optional<QString> selectedDictationPromptId() const override { return dictationPromptId; }
    std::optional<QUuid> selectedVoiceInputAIServiceId() const override { return voiceInputServiceId; }

    void setTriggerKey(VoiceTriggerKey key)
    {
        triggerKey = key;
        emit voiceTriggerKeyChanged();
    }
    void setGlobalVoiceInput(bool on)
    {
        globalVoiceInput = on;
        emit enableGlobalVoiceInputChanged();
    }

    VoiceTriggerKey triggerKey = VoiceTriggerKey::rightCommand;
    VoiceActivationMode activationMode = VoiceActivationMode::toggle;
    bool globalVoiceInput = false;
    bool preload = false;
    QString locale = QStringLiteral("en-US");
    std::optional<bool> dictionary;
    std::optional<QString> dictationPromptId;
    std::optional<QUuid> voiceInputServiceId;
};
