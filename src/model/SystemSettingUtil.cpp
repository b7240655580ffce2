#include "model/SystemSettingUtil.h"

namespace SystemSettingUtil {

bool syncRequestMicrophonePermission()
{
    return true;
}

void openMicrophonePrivacySettings() {}

} // namespace SystemSettingUtil
