#include "model/SystemSetting.h"

SystemSetting::SystemSetting(AppTheme theme, bool hideDockIcon, VoiceTriggerKey voiceTriggerKey,
                             VoiceActivationMode voiceActivationMode)
    : themeRawValue(toRawValue(theme))
    , hideDockIcon(hideDockIcon)
    , voiceTriggerKeyRawValue(toRawValue(voiceTriggerKey))
    , voiceActivationModeRawValue(toRawValue(voiceActivationMode))
    , isUsingMode(true)
    , inputModeRawValue(QStringLiteral("note"))
{
}

namespace VoiceTriggerKeys {

namespace {
struct KeyInfo {
    std::uint16_t code;
    std::uint64_t flag;
    bool left;
    // The key's name on this desktop's keyboards.
    const char *name;
};

KeyInfo info(VoiceTriggerKey key)
{
    switch (key) {
    case VoiceTriggerKey::leftCommand:
        return {55, commandFlag, true, "Super"};
    case VoiceTriggerKey::rightCommand:
        return {54, commandFlag, false, "Super"};
    case VoiceTriggerKey::leftOption:
        return {58, optionFlag, true, "Alt"};
    case VoiceTriggerKey::rightOption:
        return {61, optionFlag, false, "Alt"};
    case VoiceTriggerKey::leftControl:
        return {59, controlFlag, true, "Control"};
    }
    return {54, commandFlag, false, "Super"};
}
} // namespace

std::uint16_t keyCode(VoiceTriggerKey key)
{
    return info(key).code;
}

std::uint64_t modifierFlag(VoiceTriggerKey key)
{
    return info(key).flag;
}

QString displayName(VoiceTriggerKey key)
{
    const KeyInfo k = info(key);
    return QStringLiteral("%1 %2").arg(k.left ? QStringLiteral("Left") : QStringLiteral("Right"),
                                       QString::fromUtf8(k.name));
}

QString shortLabel(VoiceTriggerKey key)
{
    const KeyInfo k = info(key);
    return QStringLiteral("%1 %2").arg(k.left ? QStringLiteral("left") : QStringLiteral("right"),
                                       QString::fromUtf8(k.name));
}

} // namespace VoiceTriggerKeys
