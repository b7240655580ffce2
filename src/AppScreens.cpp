#include "AppScreens.h"

#include "app/AppUpdaterVM.h"
#include "app/QuillovaneApp.h"

namespace AppScreens {

MainViewModels mainViewModels(QuillovaneApp &app)
{
    return MainViewModels{app.contentViewModel(),
                          app.notePictures(),
                          app.categoryViewModel(),
                          app.calendarViewModel(),
                          app.chattingInputViewModel(),
                          app.promptMenuViewModel(),
                          app.aiChattingInputViewModel(),
                          app.aiServiceViewModel(),
                          app.systemSettingViewModel(),
                          VoiceInput{&app.recordingTranscribeViewModel(), &app.transcribeModelsViewModel(),
                                     &app.recordingTranscribeManager(), &app.settingsNavigationState()}};
}

SettingsEnvironment settingsEnvironment(QuillovaneApp &app)
{
    SettingsEnvironment environment;
    environment.navigation = &app.settingsNavigationState();
    environment.systemSettings = &app.systemSettingViewModel();
    environment.aiServices = &app.aiServiceViewModel();
    environment.prompts = &app.aiPromptViewModel();
    environment.transcribeModels = &app.transcribeModelsViewModel();
    environment.dictionary = &app.dictionaryViewModel();
    environment.voiceInput = &app.recordingTranscribeManager();
    environment.updater = &app.updaterVM();
    return environment;
}

} // namespace AppScreens
