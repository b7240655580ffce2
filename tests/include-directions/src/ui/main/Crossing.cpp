#include "ui/settings/SettingsView.h"
