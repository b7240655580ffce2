#pragma once

#include "model/SystemSetting.h"
#include "notes/InputModeSettings.h"

#include <QString>
#include <QUuid>

#include <optional>

// The user settings voice input reads, seen from the voice library. The
// application's settings object implements it; the voice side holds only a
// weak pointer to it, since the settings live in a later library.
class VoiceSettings : public InputModeSettings
{
    Q_OBJECT
public:
    using InputModeSettings::InputModeSettings;

    virtual VoiceTriggerKey voiceTriggerKey() const = 0;
    virtual VoiceActivationMode voiceActivationMode() const = 0;
    virtual bool enableGlobalVoiceInput() const = 0;
    virtual bool preloadDefaultModel() const = 0;
    // The on-device speech analyser's locale identifier.
    virtual QString appleIntelligenceLocale() const = 0;
    // Unset reads as on.
    virtual std::optional<bool> enableDictionary() const = 0;
    virtual std::optional<QString> selectedDictationPromptId() const = 0;
    virtual std::optional<QUuid> selectedVoiceInputAIServiceId() const = 0;

signals:
    void voiceTriggerKeyChanged();
    void enableGlobalVoiceInputChanged();
};
