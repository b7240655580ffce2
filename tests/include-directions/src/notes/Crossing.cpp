#include "app/SystemSettingViewModel.h"
