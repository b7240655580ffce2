#pragma once

#include "ui/main/MainViewModels.h"
#include "ui/settings/SettingsEnvironment.h"

class QuillovaneApp;

// What the screens read of the running application, taken from the application
// object in this one place: the executable, the start-up benchmark and the
// screen tests build their screens over the same wiring.
namespace AppScreens {

// The main window's view models, voice input included.
MainViewModels mainViewModels(QuillovaneApp &app);

// The settings window's view models and the software-update wrapper (made here
// when it was not yet). The two actions that leave the window are the caller's.
SettingsEnvironment settingsEnvironment(QuillovaneApp &app);

} // namespace AppScreens
