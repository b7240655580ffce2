#pragma once

// Microphone access. Linux grants every program the microphone; there is no
// per-application permission to ask for and no privacy page to show. Whether an
// input device exists is found out, and reported, when recording starts.
namespace SystemSettingUtil {

// Whether the application may record from the microphone: always true here.
bool syncRequestMicrophonePermission();

// Would show the system's microphone privacy page; there is none, so it does
// nothing. Only reachable after a refusal, which cannot happen here.
void openMicrophonePrivacySettings();

} // namespace SystemSettingUtil
