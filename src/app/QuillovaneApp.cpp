#include "app/QuillovaneApp.h"

#include "ai/AIChattingInputViewModel.h"
#include "ai/AIPromptViewModel.h"
#include "ai/AIServiceViewModel.h"
#include "ai/PromptMenuViewModel.h"
#include "app/AppDelegate.h"
#include "app/AppUpdaterVM.h"
#include "app/LogStoreVM.h"
#include "app/SettingsNavigationState.h"
#include "app/SystemSettingViewModel.h"
#include "app/TrayIcon.h"
#include "model/ConsoleLine.h"
#include "model/Later.h"
#include "model/ProductFolder.h"
#include "model/Store.h"
#include "model/WhenFinished.h"
#include "notes/CalendarViewModel.h"
#include "notes/TimelineZone.h"
#include "notes/CategoryViewModel.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/AttachmentStaging.h"
#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"
#include "notes/NoteWorkQueue.h"
#include "voice/DictionaryViewModel.h"
#include "voice/RecordingTranscribeManager.h"
#include "voice/RecordingTranscribeViewModel.h"
#include "voice/TranscribeModelsViewModel.h"
#include "voice/TranscribeServiceRouter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QuillovaneApp *sharedApp = nullptr;

// Large blocks (decoded pictures, lists over every note, search results, a
// log's text) are mapped from the system and go back to it when freed. glibc
// otherwise raises this threshold each time such a block is freed, so later
// ones are carved out of its arenas, where a closed screen's pages stay
// resident and the resident set creeps up for many minutes of use.
void returnLargeBlocksWhenFreed()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

constexpr int updateCheckDelayMs = 1000;
// How long the end of the process waits for a dictation's transcription: long
// enough for a minute's recording on a slow model, well inside the time a
// logout gives a process before it is killed.
constexpr int dictationPatienceMs = 30000;
// A keyring job that has not ended by then has hung on the bus (its own
// timeout is 25 seconds).
constexpr int secretWritePatienceMs = 30000;
// The notes the window shows first: a few screens of them, each laid out
// before the first frame; the rest follow once it is on screen, paged in by
// the timeline as a scroll would.
constexpr int firstScreenNotes = 60;

} // namespace

std::expected<QString, QString> QuillovaneApp::makeProductFolder()
{
    const auto folder = ProductFolder::path();
    if (!folder)
        return std::unexpected(QStringLiteral("Unable to locate the folder for application data (XDG_DATA_HOME)"));
    if (!QDir().mkpath(*folder)) {
        return std::unexpected(
            QStringLiteral(
                "Quillovane could not create the folder for your notes:\n%1\n\nSomething that is not a folder "
                "may be in its place, or your account may not be allowed to create it there.")
                .arg(QDir::toNativeSeparators(*folder)));
    }
    return *folder;
}

namespace {

// What a person reads when the notes file cannot be used: what happened, where
// the file is, that it was left as it was, and what to do. The database's own
// words go to the console and the log, where they help whoever looks further.
const QString storeFailureHeadline = QStringLiteral("Quillovane could not read your notes file:");
const QString damagedReason = QStringLiteral("The file is damaged.");
const QString newerReason = QStringLiteral("It was saved by a newer version of Quillovane.");
const QString foreignReason = QStringLiteral("It is not a Quillovane notes file.");
const QString failedReason = QStringLiteral(
    "It cannot be opened now: another program may be holding it, or your account may not be allowed to read it.");
const QString untouchedText = QStringLiteral("Nothing in it was changed.");
const QString damagedAdvice = QStringLiteral("Restore the file from a backup, or move it to another folder to start "
                                             "with no notes. Then open Quillovane again.");
const QString newerAdvice = QStringLiteral(
    "Open it with the newer version, or move it to another folder to start with no notes here.");
const QString foreignAdvice = QStringLiteral(
    "Move it to another folder to start with no notes, or put your notes file back in its place.");
const QString failedAdvice = QStringLiteral(
    "Close the program that holds it or let your account read and write it, then open Quillovane again.");

void printStoreLine(const Store &store)
{
    printConsoleLine(QStringLiteral("Store: ") + QDir::toNativeSeparators(store.path()));
}

QString storeFailure(const QString &path, const StoreError &error)
{
    printConsoleLine(QStringLiteral("Cannot use the notes file ") + QDir::toNativeSeparators(path)
                     + QStringLiteral(": ") + error.description());
    QString reason;
    QString advice;
    switch (error.cause) {
    case StoreError::Cause::damaged:
        reason = damagedReason;
        advice = damagedAdvice;
        break;
    case StoreError::Cause::newer:
        reason = newerReason;
        advice = newerAdvice;
        break;
    case StoreError::Cause::foreign:
        reason = foreignReason;
        advice = foreignAdvice;
        break;
    case StoreError::Cause::failed:
        reason = failedReason;
        advice = failedAdvice;
        break;
    }
    return storeFailureHeadline + QLatin1Char('\n') + QDir::toNativeSeparators(path) + QStringLiteral("\n\n") + reason
        + QLatin1Char(' ') + untouchedText + QStringLiteral("\n\n") + advice;
}

} // namespace

std::expected<std::unique_ptr<Store>, QString> QuillovaneApp::openStore(SecretStore *secrets, StorePageCheck pageCheck)
{
    const auto folder = makeProductFolder();
    if (!folder)
        return std::unexpected(folder.error());
    auto store = Store::open(*folder + QStringLiteral("/default.store"), secrets, pageCheck);
    if (!store)
        return std::unexpected(storeFailure(*folder + QStringLiteral("/default.store"), store.error()));
    if (pageCheck == StorePageCheck::atOnce)
        printStoreLine(**store);
    return std::move(*store);
}

std::expected<void, QString> QuillovaneApp::confirmStore(const Store &store)
{
    if (auto pages = store.pageCheck(); !pages)
        return std::unexpected(storeFailure(store.path(), pages.error()));
    printStoreLine(store);
    return {};
}

template <typename T>
T *QuillovaneApp::made(T *object, const char *name)
{
    m_creationOrder.append(QString::fromLatin1(name));
    return object;
}

QuillovaneApp::QuillovaneApp(std::unique_ptr<Store> store, QSettings *userDefaults, QObject *parent)
    : QObject(parent)
    , m_userDefaults(userDefaults)
{
    sharedApp = this;
    returnLargeBlocksWhenFreed();
    m_appDelegate.reset(made(new AppDelegate, "AppDelegate"));
    m_store = std::move(store);
    // Asked before anything writes, which would start the check.
    const bool readingHeld = m_store->isPageCheckHeld();
    // Sends cut short by the end of the last run are finished or undone first.
    AttachmentStaging::sweep([this]() -> std::optional<QSet<QString>> {
        auto paths = m_store->fetchAttachmentPaths();
        return paths ? std::optional<QSet<QString>>(std::move(*paths)) : std::nullopt;
    });

    m_systemSettingViewModel.reset(made(new SystemSettingViewModel(*m_store), "SystemSettingViewModel"));
    m_settingsNavigationState.reset(made(new SettingsNavigationState, "SettingsNavigationState"));
    m_aiPromptViewModel.reset(made(new AIPromptViewModel(*m_store, m_userDefaults), "AIPromptViewModel"));
    m_aiServiceViewModel.reset(made(new AIServiceViewModel(*m_store), "AIServiceViewModel"));
    m_categoryViewModel.reset(made(new CategoryViewModel(*m_store), "CategoryViewModel"));
    // A store whose page check waits for the first frame: reading the older
    // notes beside that frame would slow it just the same.
    m_contentViewModel.reset(made(
        new ContentViewModel(*m_store, ContentViewModel::InStages{firstScreenNotes, readingHeld}), "ContentViewModel"));
    // A service of the note list rather than a view model of its own.
    m_notePictures = std::make_unique<NotePictures>(m_contentViewModel->noteList(), *m_store);

    m_transcribeModelsViewModel.reset(
        made(new TranscribeModelsViewModel(m_systemSettingViewModel.get()), "TranscribeModelsViewModel"));
    m_dictionaryViewModel.reset(
        made(new DictionaryViewModel(*m_store, m_systemSettingViewModel.get()), "DictionaryViewModel"));
    m_recordingTranscribeViewModel.reset(
        made(new RecordingTranscribeViewModel(TranscribeServiceRouter::shared(), m_dictionaryViewModel.get()),
             "RecordingTranscribeViewModel"));
    // What a crash or a kill left of the last run's recordings goes now.
    RecordingTranscribeViewModel::removeLeftoverRecordings();

    m_promptMenuViewModel.reset(made(new PromptMenuViewModel(m_aiPromptViewModel.get()), "PromptMenuViewModel"));
    // Installs its prompt-menu handler, which puts "/[title] " into the composer.
    m_chattingInputViewModel.reset(made(
        new ChattingInputViewModel(*m_store, *m_contentViewModel, m_systemSettingViewModel.get(),
                                   m_aiPromptViewModel.get(), m_aiServiceViewModel.get(), m_promptMenuViewModel.get()),
        "ChattingInputViewModel"));
    // Sends the last run recorded but did not save are made now, beside the window.
    m_chattingInputViewModel->resumePendingSends();
    m_aiChattingInputViewModel.reset(made(new AIChattingInputViewModel(*m_store), "AIChattingInputViewModel"));
    m_aiChattingInputViewModel->setAIServiceViewModel(m_aiServiceViewModel.get());
    m_aiChattingInputViewModel->setAIPromptViewModel(m_aiPromptViewModel.get());
    m_timelineZone = std::make_unique<TimelineZone>();
    m_calendarViewModel.reset(made(new CalendarViewModel(*m_store, *m_timelineZone), "CalendarViewModel"));

    m_recordingTranscribeManager.reset(made(new RecordingTranscribeManager, "RecordingTranscribeManager"));
    m_recordingTranscribeManager->setRecordingViewModel(m_recordingTranscribeViewModel.get());
    m_recordingTranscribeManager->setInputViewModel(m_chattingInputViewModel.get());
    m_recordingTranscribeManager->setSystemSettingViewModel(m_systemSettingViewModel.get());
    m_recordingTranscribeManager->setAIPromptViewModel(m_aiPromptViewModel.get());
    m_recordingTranscribeManager->setAIServiceViewModel(m_aiServiceViewModel.get());
    // The tray item exists only from the second launch step on.
    connect(m_recordingTranscribeManager.get(), &RecordingTranscribeManager::recordingIndicatorChanged, this,
            [this](bool recording) {
                if (m_statusBarController)
                    m_statusBarController->setRecordingIndicator(recording);
            });
    TranscribeServiceRouter &router = TranscribeServiceRouter::shared();
    router.setTranscribeModelsViewModel(m_transcribeModelsViewModel.get());
    router.setSystemSettingViewModel(m_systemSettingViewModel.get());
    // At a logout the session manager asks for the data to be saved and may end
    // the process right after, without a signal the event loop would see.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this, &QuillovaneApp::commitData);
    }
}

QuillovaneApp::~QuillovaneApp()
{
    shutdown();
    // Members end in reverse order of their declaration, which is the order
    // they were made in; the tray item and log store first.
    m_statusBarController.reset();
    m_updaterVM.reset();
    m_logStoreVM.reset();
    m_recordingTranscribeManager.reset();
    m_calendarViewModel.reset();
    m_timelineZone.reset();
    m_aiChattingInputViewModel.reset();
    m_chattingInputViewModel.reset();
    m_promptMenuViewModel.reset();
    m_recordingTranscribeViewModel.reset();
    m_dictionaryViewModel.reset();
    m_transcribeModelsViewModel.reset();
    m_notePictures.reset();
    m_contentViewModel.reset();
    m_categoryViewModel.reset();
    m_aiServiceViewModel.reset();
    m_aiPromptViewModel.reset();
    m_settingsNavigationState.reset();
    m_systemSettingViewModel.reset();
    m_store.reset();
    m_appDelegate.reset();
    if (sharedApp == this)
        sharedApp = nullptr;
}

QuillovaneApp *QuillovaneApp::shared()
{
    return sharedApp;
}

void QuillovaneApp::commitData()
{
    m_chattingInputViewModel->finishSendsInFlight();
    m_store->finishSecretWrites(QDeadlineTimer(secretWritePatienceMs));
}

void QuillovaneApp::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // A send the composer already shows as sent is kept whole before the store
    // closes: saved when its files are written, else left in its record for
    // the next start. Its save would otherwise have waited for an event loop
    // that no longer runs.
    m_chattingInputViewModel->stopSendsInFlight();
    // Attachment writes and image work finish before the store closes: a file
    // is never left half-written, and no note is saved into a closed store.
    NoteWorkQueue::pool()->waitForDone();
    // A dictation under way is kept as a note: its text once transcribed, or as
    // transcribed while it waits for its polish. Only what outlasts the wait is
    // given up; the engines stop before main() returns, since the static
    // objects the recogniser computes with are destroyed after that.
    m_recordingTranscribeManager->finishTranscriptsInFlight(QDeadlineTimer(dictationPatienceMs));
    m_recordingTranscribeViewModel->cancelTranscription();
    TranscribeServiceRouter::shared().stopWork();
    // A key saved just before the quit is still on its way to the keyring,
    // whose job ends only in an event loop.
    m_store->finishSecretWrites(QDeadlineTimer(secretWritePatienceMs));
}

LogStoreVM &QuillovaneApp::logStoreVM()
{
    if (!m_logStoreVM)
        m_logStoreVM.reset(made(new LogStoreVM(QStringLiteral("app.log")), "LogStoreVM"));
    return *m_logStoreVM;
}

AppUpdaterVM &QuillovaneApp::updaterVM()
{
    if (!m_updaterVM)
        m_updaterVM.reset(made(new AppUpdaterVM(m_userDefaults), "AppUpdaterVM"));
    return *m_updaterVM;
}

TrayIcon &QuillovaneApp::statusBarController()
{
    if (!m_statusBarController) {
        m_statusBarController.reset(made(new TrayIcon, "TrayIcon"));
        m_statusBarController->setIconLookup(m_trayIcons);
    }
    return *m_statusBarController;
}

void QuillovaneApp::runLaunchSteps()
{
    if (m_launched)
        return;
    m_launched = true;
    m_trayHostFound = TrayIcon::lookForTrayHost();
    // Steps 1 to 3 run one after another once the window is on screen; step 4
    // does not wait for them.
    Later::call(this, [this] { runLaunchStep(1); });
    QTimer::singleShot(updateCheckDelayMs, this, [this] {
        updaterVM().checkForUpdatesInBackground();
        emit launchStepRan(4);
    });
}

void QuillovaneApp::startHeldReading()
{
    m_store->startPageCheck();
    m_contentViewModel->loadRestOfNotes();
}

void QuillovaneApp::runLaunchStep(int step)
{
    switch (step) {
    case 1:
        m_recordingTranscribeManager->setup();
        m_recordingTranscribeViewModel->warmUpInput();
        emit launchStepRan(1);
        break;
    case 2: {
        TrayIcon &tray = statusBarController();
        tray.setTrayHost(m_trayHost);
        tray.setupStatusBar(m_categoryViewModel.get(), m_contentViewModel.get(), m_chattingInputViewModel.get());
        m_appDelegate->setStatusBarController(&tray);
        m_appDelegate->setSystemSettingViewModel(m_systemSettingViewModel.get());
        m_appDelegate->setLogStoreVM(&logStoreVM());
        emit launchStepRan(2);
        break;
    }
    case 3:
        if (m_systemSettingViewModel->preloadDefaultModel()) {
            m_transcribeModelsViewModel->preloadDefaultModel();
            emit launchStepRan(3);
        }
        return;
    }
    // The tray item is made once Qt knows what the desktop's tray speaks.
    if (step == 1) {
        whenFinished(m_trayHostFound, this, [this](const QFuture<TrayIcon::Host> &found) {
            if (found.resultCount() > 0)
                m_trayHost = found.result();
            runLaunchStep(2);
        });
        return;
    }
    // The next step on a later turn of the event loop: posted together, the
    // steps ran as one block right after the first frame, and the window could
    // neither paint nor answer until all were done.
    Later::call(this, [this, step] { runLaunchStep(step + 1); });
}
