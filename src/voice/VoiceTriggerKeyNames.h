#pragma once

#include "model/SystemSetting.h"

#include <QList>
#include <QString>

// The trigger keys as this desktop knows them. The stored settings keep the
// Command, Option and Control names; here Command is the Super key, Option the
// Alt key and Control the Control key, each on its side.
namespace VoiceTriggerKeyNames {

// "Right Super", "Left Alt", "Left Control": the settings picker's labels.
QString displayName(VoiceTriggerKey key);
// "right Super": the key as the voice hints name it ("Hold right Super to use
// voice input.").
QString shortLabel(VoiceTriggerKey key);
// The X keysyms that are this key going down or up. The right Alt key reports
// ISO_Level3_Shift on layouts that use it as AltGr.
QList<unsigned long> keysyms(VoiceTriggerKey key);

} // namespace VoiceTriggerKeyNames
