#include "ui/main/MainViewModels.h"

#include "app/QuillovaneApp.h"

MainViewModels MainViewModels::of(QuillovaneApp &app)
{
    return MainViewModels{app.contentViewModel(),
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
