#pragma once

#include <QUrl>

#include <functional>

class AIPromptViewModel;
class AIServiceViewModel;
class QObject;
class DictionaryViewModel;
class RecordingTranscribeManager;
class SettingsNavigationState;
class SystemSettingViewModel;
class TranscribeModelsViewModel;
class QWidget;

// What the settings window and its pages read, handed in by the application
// object: every view model by pointer (owned elsewhere, outliving the window),
// and the two actions that leave the window (the log viewer, a web or mail
// address). A page whose view model is missing shows nothing of it.
struct SettingsEnvironment {
    SettingsNavigationState *navigation = nullptr;
    SystemSettingViewModel *systemSettings = nullptr;
    AIServiceViewModel *aiServices = nullptr;
    AIPromptViewModel *prompts = nullptr;
    // The software-update view model: its isChecking property (with its change
    // signal) and its checkForUpdates() operation, reached by name.
    QObject *updater = nullptr;
    TranscribeModelsViewModel *transcribeModels = nullptr;
    DictionaryViewModel *dictionary = nullptr;
    // Whether the trigger key can be heard from other applications.
    RecordingTranscribeManager *voiceInput = nullptr;

    // Opens the log viewer over `parent` (the settings window).
    std::function<void(QWidget *parent)> showLog;
    // Opens a web or mail address; empty: the desktop's default handler.
    std::function<void(const QUrl &url)> openUrl;
};
