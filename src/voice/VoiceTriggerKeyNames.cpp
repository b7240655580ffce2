#include "voice/VoiceTriggerKeyNames.h"

#include <X11/keysym.h>

namespace VoiceTriggerKeyNames {

namespace {
struct Names {
    bool left;
    const char *name;
};

Names names(VoiceTriggerKey key)
{
    switch (key) {
    case VoiceTriggerKey::leftCommand:
        return {true, "Super"};
    case VoiceTriggerKey::rightCommand:
        return {false, "Super"};
    case VoiceTriggerKey::leftOption:
        return {true, "Alt"};
    case VoiceTriggerKey::rightOption:
        return {false, "Alt"};
    case VoiceTriggerKey::leftControl:
        return {true, "Control"};
    }
    return {false, "Super"};
}
} // namespace

QString displayName(VoiceTriggerKey key)
{
    const Names n = names(key);
    return (n.left ? QStringLiteral("Left ") : QStringLiteral("Right ")) + QLatin1String(n.name);
}

QString shortLabel(VoiceTriggerKey key)
{
    const Names n = names(key);
    return (n.left ? QStringLiteral("left ") : QStringLiteral("right ")) + QLatin1String(n.name);
}

QList<unsigned long> keysyms(VoiceTriggerKey key)
{
    switch (key) {
    case VoiceTriggerKey::leftCommand:
        return {XK_Super_L};
    case VoiceTriggerKey::rightCommand:
        return {XK_Super_R};
    case VoiceTriggerKey::leftOption:
        return {XK_Alt_L};
    case VoiceTriggerKey::rightOption:
        return {XK_Alt_R, XK_ISO_Level3_Shift};
    case VoiceTriggerKey::leftControl:
        return {XK_Control_L};
    }
    return {};
}

} // namespace VoiceTriggerKeyNames
