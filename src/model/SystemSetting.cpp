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
    const char *name;
    const char *symbol;
};

KeyInfo info(VoiceTriggerKey key)
{
    switch (key) {
    case VoiceTriggerKey::leftCommand:
        return {55, commandFlag, true, "Command", "\u2318"};
    case VoiceTriggerKey::rightCommand:
        return {54, commandFlag, false, "Command", "\u2318"};
    case VoiceTriggerKey::leftOption:
        return {58, optionFlag, true, "Option", "\u2325"};
    case VoiceTriggerKey::rightOption:
        return {61, optionFlag, false, "Option", "\u2325"};
    case VoiceTriggerKey::leftControl:
        return {59, controlFlag, true, "Control", "\u2303"};
    }
    return {54, commandFlag, false, "Command", "\u2318"};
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
    return QStringLiteral("%1 %2 (%3)")
        .arg(k.left ? QStringLiteral("Left") : QStringLiteral("Right"), QString::fromUtf8(k.name),
             QString::fromUtf8(k.symbol));
}

QString shortLabel(VoiceTriggerKey key)
{
    const KeyInfo k = info(key);
    return QStringLiteral("%1 %2").arg(k.left ? QStringLiteral("left") : QStringLiteral("right"),
                                       QString::fromUtf8(k.symbol));
}

} // namespace VoiceTriggerKeys
