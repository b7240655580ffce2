#pragma once

#include "model/StoreRowTag.h"

#include "model/InputMode.h"
#include "model/RawEnum.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

enum class AppTheme { system, light, dark };

template <>
struct RawEnumTraits<AppTheme> {
    static constexpr std::array<std::pair<AppTheme, const char *>, 3> table{{
        {AppTheme::system, "system"},
        {AppTheme::light, "light"},
        {AppTheme::dark, "dark"},
    }};
};

enum class VoiceActivationMode { pressHold, toggle };

template <>
struct RawEnumTraits<VoiceActivationMode> {
    static constexpr std::array<std::pair<VoiceActivationMode, const char *>, 2> table{{
        {VoiceActivationMode::pressHold, "pressHold"},
        {VoiceActivationMode::toggle, "toggle"},
    }};
};

enum class VoiceTriggerKey { leftCommand, rightCommand, leftOption, rightOption, leftControl };

template <>
struct RawEnumTraits<VoiceTriggerKey> {
    static constexpr std::array<std::pair<VoiceTriggerKey, const char *>, 5> table{{
        {VoiceTriggerKey::leftCommand, "leftCommand"},
        {VoiceTriggerKey::rightCommand, "rightCommand"},
        {VoiceTriggerKey::leftOption, "leftOption"},
        {VoiceTriggerKey::rightOption, "rightOption"},
        {VoiceTriggerKey::leftControl, "leftControl"},
    }};
};

// The trigger key's identity in the key-code and modifier-flag scheme the stored
// settings use (a Command, Option or Control key and its side); the trigger-key
// listener maps these onto the keys of the running desktop.
namespace VoiceTriggerKeys {
constexpr std::uint64_t commandFlag = 0x100000;
constexpr std::uint64_t optionFlag = 0x80000;
constexpr std::uint64_t controlFlag = 0x40000;

std::uint16_t keyCode(VoiceTriggerKey key);
std::uint64_t modifierFlag(VoiceTriggerKey key);
QString displayName(VoiceTriggerKey key);
QString shortLabel(VoiceTriggerKey key);
} // namespace VoiceTriggerKeys

// All user settings; the store holds one of these.
struct SystemSetting {
    QUuid id = QUuid::createUuid();
    QString themeRawValue = QStringLiteral("system");
    bool hideDockIcon = false;
    QString voiceTriggerKeyRawValue = QStringLiteral("rightCommand");
    QString voiceActivationModeRawValue = QStringLiteral("toggle");
    std::optional<QString> appleIntelligenceLocale;
    std::optional<QUuid> defaultPromptId;
    std::optional<bool> isUsingMode;
    std::optional<QString> inputModeRawValue;
    std::optional<bool> enableDictionary;
    std::optional<bool> showCalendar;
    std::optional<bool> enableGlobalVoiceInput;
    std::optional<bool> preloadDefaultModel;
    std::optional<QString> selectedMicrophoneId;
    std::optional<bool> polishTextForVoice;
    std::optional<QString> selectedDictationPromptId;
    std::optional<QUuid> selectedVoiceInputAIServiceId;

    // Schema defaults only: the record a store row with no values would give.
    SystemSetting() = default;
    explicit SystemSetting(StoreRowTag)
        : id()
    {
    }
    SystemSetting(AppTheme theme, bool hideDockIcon, VoiceTriggerKey voiceTriggerKey,
                  VoiceActivationMode voiceActivationMode);

    AppTheme theme() const { return rawValueOr(themeRawValue, AppTheme::system); }
    VoiceTriggerKey voiceTriggerKey() const
    {
        return rawValueOr(voiceTriggerKeyRawValue, VoiceTriggerKey::rightCommand);
    }
    void setVoiceTriggerKey(VoiceTriggerKey key) { voiceTriggerKeyRawValue = toRawValue(key); }
    VoiceActivationMode voiceActivationMode() const
    {
        return rawValueOr(voiceActivationModeRawValue, VoiceActivationMode::toggle);
    }
    InputMode inputMode() const { return rawValueOr(inputModeRawValue, InputMode::note); }

    friend bool operator==(const SystemSetting &a, const SystemSetting &b) { return a.id == b.id; }
};
