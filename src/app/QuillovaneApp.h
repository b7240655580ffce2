#pragma once

#include "app/TrayIcon.h"
#include "model/RecordKind.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <expected>
#include <memory>

class AIChattingInputViewModel;
class AIPromptViewModel;
class AIServiceViewModel;
class AppDelegate;
class AppUpdaterVM;
class CalendarViewModel;
class CategoryViewModel;
class ChattingInputViewModel;
class ContentViewModel;
class NotePictures;
class DictionaryViewModel;
class RecordingTranscribeManager;
class RecordingTranscribeViewModel;
class TranscribeModelsViewModel;
class LogStoreVM;
class PromptMenuViewModel;
class QSettings;
class SecretStore;
class SettingsNavigationState;
class Store;
class SystemSettingViewModel;
class TimelineZone;
class TrayIcon;

// The application object and composition root: it owns the store, the
// application delegate and every view model, creates them in dependency order,
// links them, and ends them in reverse order after the work still running has
// finished. Views get the view models from here, by reference.
class QuillovaneApp : public QObject
{
    Q_OBJECT

public:
    // The product folder, created when missing. On failure the text is the
    // message start-up stops with.
    static std::expected<QString, QString> makeProductFolder();

    // Opens "default.store" in the product folder, creating the folder when
    // missing, and prints the store line. On failure the text is the message
    // start-up stops with: there is no fallback store, and nothing is deleted.
    // With the page check beside, the store line waits for confirmStore().
    static std::expected<std::unique_ptr<Store>, QString> openStore(SecretStore *secrets,
                                                                    StorePageCheck pageCheck = StorePageCheck::atOnce);
    // Waits for the page check openStore() left running beside start-up and
    // prints the store line; on damage the text is the message start-up stops
    // with, as openStore() would have.
    static std::expected<void, QString> confirmStore(const Store &store);

    // Creates and links every view model over the opened store. `userDefaults`
    // (none: the application's QSettings) holds the user defaults.
    explicit QuillovaneApp(std::unique_ptr<Store> store, QSettings *userDefaults = nullptr, QObject *parent = nullptr);
    // Finishes the note work queue, then ends everything in reverse order.
    ~QuillovaneApp() override;

    // The running application object, or none.
    static QuillovaneApp *shared();

    Store &store() const { return *m_store; }
    AppDelegate &appDelegate() const { return *m_appDelegate; }
    SystemSettingViewModel &systemSettingViewModel() const { return *m_systemSettingViewModel; }
    SettingsNavigationState &settingsNavigationState() const { return *m_settingsNavigationState; }
    AIPromptViewModel &aiPromptViewModel() const { return *m_aiPromptViewModel; }
    AIServiceViewModel &aiServiceViewModel() const { return *m_aiServiceViewModel; }
    CategoryViewModel &categoryViewModel() const { return *m_categoryViewModel; }
    ContentViewModel &contentViewModel() const { return *m_contentViewModel; }
    NotePictures &notePictures() const { return *m_notePictures; }
    PromptMenuViewModel &promptMenuViewModel() const { return *m_promptMenuViewModel; }
    ChattingInputViewModel &chattingInputViewModel() const { return *m_chattingInputViewModel; }
    AIChattingInputViewModel &aiChattingInputViewModel() const { return *m_aiChattingInputViewModel; }
    CalendarViewModel &calendarViewModel() const { return *m_calendarViewModel; }
    TranscribeModelsViewModel &transcribeModelsViewModel() const { return *m_transcribeModelsViewModel; }
    DictionaryViewModel &dictionaryViewModel() const { return *m_dictionaryViewModel; }
    RecordingTranscribeViewModel &recordingTranscribeViewModel() const { return *m_recordingTranscribeViewModel; }
    RecordingTranscribeManager &recordingTranscribeManager() const { return *m_recordingTranscribeManager; }

    // Created on first use: the log store when the main window's content is
    // built, then the update wrapper; the tray item in the second launch step.
    LogStoreVM &logStoreVM();
    AppUpdaterVM &updaterVM();
    TrayIcon &statusBarController();
    bool hasStatusBarController() const { return m_statusBarController != nullptr; }
    // Symbols for the tray item and its popup, handed on when it is made.
    void setTrayIconLookup(TrayPopup::IconLookup icons) { m_trayIcons = std::move(icons); }

    // The launch steps, when the main window's content is first shown: voice
    // input set up, the tray item set up and the delegate linked (which starts
    // the log capture), the default speech model preloaded when the setting
    // asks for it, and 1.0 s later the quiet update check. Only the first call
    // does anything.
    void runLaunchSteps();
    // The launch's reading of the whole store, held while a store opened with
    // its page check held shows its first window: the pages checked and the
    // older notes listed. Only the first call does anything.
    void startHeldReading();

    // The class names of what was made, in the order it was made.
    QStringList creationOrder() const { return m_creationOrder; }

    // The session manager's request to save before a logout: every send whose
    // files are written is saved (the others are recorded already), and every
    // API key on its way to the keyring reaches it.
    void commitData();
    // Finishes or cancels background work; also run by the destructor.
    void shutdown();

signals:
    // Each launch step, as it runs (1 to 4).
    void launchStepRan(int step);

private:
    template <typename T>
    T *made(T *object, const char *name);
    void runLaunchStep(int step);

    QSettings *m_userDefaults;
    TrayPopup::IconLookup m_trayIcons;
    QStringList m_creationOrder;
    bool m_launched = false;
    // What the desktop's tray speaks, asked off the GUI thread before the tray
    // item is made.
    QFuture<TrayIcon::Host> m_trayHostFound;
    TrayIcon::Host m_trayHost;
    bool m_shutDown = false;

    // Declared in creation order, so they end in reverse.
    std::unique_ptr<AppDelegate> m_appDelegate;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<SystemSettingViewModel> m_systemSettingViewModel;
    std::unique_ptr<SettingsNavigationState> m_settingsNavigationState;
    std::unique_ptr<AIPromptViewModel> m_aiPromptViewModel;
    std::unique_ptr<AIServiceViewModel> m_aiServiceViewModel;
    std::unique_ptr<CategoryViewModel> m_categoryViewModel;
    std::unique_ptr<ContentViewModel> m_contentViewModel;
    std::unique_ptr<NotePictures> m_notePictures;
    std::unique_ptr<TranscribeModelsViewModel> m_transcribeModelsViewModel;
    std::unique_ptr<DictionaryViewModel> m_dictionaryViewModel;
    std::unique_ptr<RecordingTranscribeViewModel> m_recordingTranscribeViewModel;
    std::unique_ptr<PromptMenuViewModel> m_promptMenuViewModel;
    std::unique_ptr<ChattingInputViewModel> m_chattingInputViewModel;
    std::unique_ptr<AIChattingInputViewModel> m_aiChattingInputViewModel;
    std::unique_ptr<TimelineZone> m_timelineZone;
    std::unique_ptr<CalendarViewModel> m_calendarViewModel;
    std::unique_ptr<RecordingTranscribeManager> m_recordingTranscribeManager;
    std::unique_ptr<LogStoreVM> m_logStoreVM;
    std::unique_ptr<AppUpdaterVM> m_updaterVM;
    std::unique_ptr<TrayIcon> m_statusBarController;
};
