#include "AppScreens.h"
#include "app/AccessiblePopups.h"
#include "app/AppDelegate.h"
#include "app/AppUpdaterVM.h"
#include "app/GuiStallMeter.h"
#include "app/LogCapture.h"
#include "app/LogStoreVM.h"
#include "app/QuillovaneApp.h"
#include "app/SettingsNavigationState.h"
#include "app/SingleInstance.h"
#include "app/SystemSettingViewModel.h"
#include "app/TrayIcon.h"
#include "model/BackgroundWork.h"
#include "model/ConsoleLine.h"
#include "model/KeychainSecretStore.h"
#include "model/Later.h"
#include "model/ProductFolder.h"
#include "model/Store.h"
#include "model/WhenFinished.h"
#include "notes/ChattingInputViewModel.h"
#include "ui/common/FocusedTextInput.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenPixels.h"
#include "ui/common/SymbolIcons.h"
#include "ui/common/Theme.h"
#include "ui/common/UpdateAlerts.h"
#include "ui/timeline/ChattingMessageView.h"
#include "ui/main/AppLogView.h"
#include "ui/main/CategoryDetailView.h"
#include "ui/main/ContentView.h"
#include "ui/main/HomeView.h"
#include "ui/main/MainWindow.h"
#include "ui/settings/SettingsSheetPresenter.h"
#include "voice/RecordingTranscribeManager.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <sys/prctl.h>
#include <unistd.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Started from the desktop's menu there is no terminal to read standard error
// in: the reason is shown before the process ends.
int startUpFailed(const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    std::fflush(stderr);
    MessageBox::inform(nullptr, QString::fromLatin1(ProductFolder::name), message, MessageBox::Icon::critical);
    return EXIT_FAILURE;
}

// What the store said of damage met while it was in use, shown over the window
// once that shows.
class DamageNotice
{
public:
    void tell(const QString &message)
    {
        if (m_window)
            MessageBox::inform(m_window, QString::fromLatin1(ProductFolder::name), message, MessageBox::Icon::warning);
        else if (!m_held)
            m_held = message;
    }

    void showOver(QWidget *window)
    {
        m_window = window;
        if (m_held)
            QMetaObject::invokeMethod(
                window, [this] { tell(*std::exchange(m_held, std::nullopt)); }, Qt::QueuedConnection);
    }

private:
    QPointer<QWidget> m_window;
    std::optional<QString> m_held;
};

// Before the store is read there is no setting of the person's: a failure is
// shown in the desktop's colours.
int startUpFailedEarly(const QString &message)
{
    Theme &theme = Theme::instance();
    theme.followDesktopColorScheme();
    theme.setAppTheme(AppTheme::system);
    return startUpFailed(message);
}

// A store that cannot be used: the lines printed before (the database's own
// words among them) are kept in this run's log file, which the message names.
// Only the process that holds the product folder gets here, so no running
// one's log is replaced.
int storeFailed(const QString &message, LogCapture &capture, LogStoreVM *log = nullptr)
{
    std::unique_ptr<LogStoreVM> own;
    if (!log) {
        own = std::make_unique<LogStoreVM>(QStringLiteral("app.log"));
        log = own.get();
        capture.setLogStore(log);
    }
    const QString shown = message
        + QStringLiteral("\n\nThe details are in the log: %1").arg(QDir::toNativeSeparators(log->logFileURL()));
    const int status = own ? startUpFailedEarly(shown) : startUpFailed(shown);
    // The held lines are written on the capture's threads: taken out of its
    // hands before the log goes.
    if (own)
        capture.setLogStore(nullptr);
    return status;
}

// Asked for by the launch benchmark, which times the process from outside: the
// line is printed once the screen shows the first frame with notes on it.
constexpr const char *firstFrameVariable = "QUILLOVANE_REPORT_FIRST_FRAME";

// Asked for by the launch benchmark on an X server: when each step of the
// launch ends, on the system's monotonic clock, which the benchmark reads too.
constexpr const char *launchStepsVariable = "QUILLOVANE_REPORT_LAUNCH_STEPS";

// The longest the older notes' reading waits for the window's first frame.
constexpr int heldReadingPatienceMs = 2000;

void stampLaunchStep(const char *step)
{
    static const bool asked = qEnvironmentVariableIsSet(launchStepsVariable);
    if (!asked)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("launch step: %s at %lld ns\n", step, static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec);
    std::fflush(stdout);
}

// Runs `then` once the widget's first paint is on the screen: looked at in a
// turn of its own, after the paint under way has been flushed.
class AfterFirstPaint : public QObject
{
public:
    AfterFirstPaint(QWidget *widget, std::function<void()> then)
        : QObject(widget)
        , m_then(std::move(then))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_then) {
            watched->removeEventFilter(this);
            Later::call(this, std::exchange(m_then, nullptr));
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

class FirstFrameReport : public QObject
{
public:
    FirstFrameReport(QAbstractItemView *timeline, QObject *parent)
        : QObject(parent)
        , m_timeline(timeline)
    {
        timeline->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !m_timeline || watched != m_timeline->viewport() || !m_timeline->model()
            || m_timeline->model()->rowCount() == 0)
            return false;
        // Looked at in a turn of its own: the frame is on the screen once the
        // paint that is under way now has been flushed. A timeline with rows
        // may still draw nothing of them; the next paint is looked at then.
        Later::call(this, [this] {
            if (!m_timeline || ScreenPixels::blank(ScreenPixels::shown(m_timeline->viewport())))
                return;
            m_timeline->viewport()->removeEventFilter(this);
            m_timeline = nullptr;
            printConsoleLine(QStringLiteral("first frame with notes"));
        });
        return false;
    }

private:
    QPointer<QAbstractItemView> m_timeline;
};

// Ends the process once everything of ours has ended (the store closed, the
// log and files flushed, the helpers and our threads stopped), without running
// the libraries' destructors. Qt Multimedia's sound-server connection tears
// itself down at exit from a static destructor that disconnects while the
// connection's own thread still runs, which now and then makes that thread
// abort inside PulseAudio; nothing of ours is left for those destructors to do.
[[noreturn]] void endProcess(int status)
{
    std::fflush(nullptr);
#ifdef __SANITIZE_ADDRESS__
    // Exit would have run it; the report ends the process with its own status.
    __lsan_do_leak_check();
#endif
    ::_exit(status);
}

int runApplication(int argc, char *argv[])
{
    stampLaunchStep("main");
    // No other process of the person's account may take this one's open store
    // or read its memory (ptrace, pidfd_getfd, /proc/<pid>/mem): a link
    // preview's helper taken over by a page is such a process.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // File pickers are the desktop's own where its file-chooser portal runs: the
    // portal theme wraps the desktop's usual theme and asks the portal whether it
    // serves files. Where that theme is not installed Qt takes its usual one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME"))
        qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
    AccessiblePopups::install();
    QApplication qtApp(argc, argv);
    stampLaunchStep("application");
    // The first connection to the session bus waits on the bus several times
    // (authentication, the bus's welcome), and Qt's accessibility bridge asks
    // for it on this thread while the window is built. Made beside the
    // start-up, it is there by then.
    (void)QtConcurrent::run(BackgroundWork::pool(), [] { QDBusConnection::sessionBus(); });
    QApplication::setApplicationName(QString::fromLatin1(ProductFolder::name));
    QApplication::setOrganizationDomain(QStringLiteral("quillovane.app"));
    QApplication::setDesktopFileName(QStringLiteral("quillovane"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/quillovane.svg")));
    // The process lives on with its tray item when the window is put away.
    QApplication::setQuitOnLastWindowClosed(false);

    // Set before anything is opened: a logout during start-up still ends the
    // process cleanly, after the store is closed.
    AppDelegate::quitOnTerminationSignals();
    // Before anything prints: the log the user reads holds start-up too.
    LogCapture logCapture;
    logCapture.start();

    const auto folder = QuillovaneApp::makeProductFolder();
    if (!folder)
        return startUpFailedEarly(folder.error());
    // Taken before the store is opened and held until the process ends: a second
    // launch never opens the store or replaces the log, it brings this one's
    // window to the front and leaves.
    SingleInstance instance(*folder);
    switch (instance.claim()) {
    case SingleInstance::Claim::claimed:
        break;
    case SingleInstance::Claim::handedOver:
        return EXIT_SUCCESS;
    case SingleInstance::Claim::unreachable:
        return startUpFailedEarly(QStringLiteral("Quillovane is already running but does not answer."));
    case SingleInstance::Claim::failed:
        return startUpFailedEarly(QStringLiteral("Quillovane could not start: ") + instance.errorString());
    }

    KeychainSecretStore secrets(QString::fromLatin1(ProductFolder::bundleIdentifier),
                                *folder + QStringLiteral("/secrets.json"));
    // Every page of the store is read for damage beside the building of the
    // window, which shows only once they have passed: a damaged file shows its
    // reason alone, never notes read from it. Nothing is written into the file
    // before the verdict. The older notes' reading still waits for the first frame.
    auto store = QuillovaneApp::openStore(&secrets, StorePageCheck::held);
    if (!store)
        return storeFailed(store.error(), logCapture);
    // A store SQLite finds damaged refuses further writes; the user is told once,
    // over the window, and not before the verdict on its pages.
    DamageNotice damage;
    QObject::connect(
        store->get(), &Store::damaged, &qtApp, [&damage](const QString &message) { damage.tell(message); },
        Qt::QueuedConnection);
    stampLaunchStep("store open");
    QuillovaneApp app(std::move(*store));
    app.store().startPageCheck();
    app.appDelegate().setLogCapture(&logCapture);

    // What the views need of the application that the logic libraries cannot do.
    ChattingInputViewModel::setFocusedTextInserter(&FocusedTextInput::insertTextAtFirstResponder);
    app.recordingTranscribeManager().setFocusedFieldTyper(&FocusedTextInput::insertTextAtFirstResponder);
    app.setTrayIconLookup([](const QString &symbol) { return SymbolIcons::icon(symbol); });

    Theme &theme = Theme::instance();
    theme.followDesktopColorScheme();
    theme.setAppTheme(app.systemSettingViewModel().selectedTheme());
    QObject::connect(&app.systemSettingViewModel(), &SystemSettingViewModel::selectedThemeChanged, &theme,
                     [&app, &theme] { theme.setAppTheme(app.systemSettingViewModel().selectedTheme()); });

    MainWindow window;
    // Building the content creates the log store, then the update wrapper.
    LogStoreVM &logStore = app.logStoreVM();
    AppUpdaterVM &updater = app.updaterVM();
    UpdateAlerts updateAlerts(updater, &window);

    MainViewModels viewModels = AppScreens::mainViewModels(app);
    // Made inside the window: moved there later, every widget in it would take
    // the application's style sheet again.
    auto *content = new ContentView(viewModels, &window);
    window.setContent(content);

    SettingsNavigationState &navigation = app.settingsNavigationState();
    auto openSettings = [&navigation](SettingsDestination destination) {
        navigation.setInitSettingsTab(destination);
        navigation.setShowSettingsSheet(true);
    };
    HomeView *home = content->homeView();
    QObject::connect(home, &HomeView::generalSettingsRequested, &window,
                     [openSettings] { openSettings(SettingsDestination::general); });
    QObject::connect(home, &HomeView::promptSettingsRequested, &window,
                     [openSettings] { openSettings(SettingsDestination::userPrompts); });

    SettingsEnvironment settingsEnvironment = AppScreens::settingsEnvironment(app);
    settingsEnvironment.showLog = [&logStore](QWidget *parent) {
        auto *viewer = new AppLogView(logStore.logFileURL(), parent);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->show();
    };
    settingsEnvironment.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    SettingsSheetPresenter settingsPresenter(settingsEnvironment, &window);
    app.appDelegate().registerMainWindow(&window);
    QObject::connect(&window, &MainWindow::contentShown, &app, &QuillovaneApp::runLaunchSteps);

    // Asked for by tests that drive the real window: how long the window was ever
    // unable to answer, measured from the first frame on, told as it grows and at exit.
    std::unique_ptr<GuiStallMeter> stallMeter;
    if (GuiStallMeter::reportAsked()) {
        stallMeter = std::make_unique<GuiStallMeter>();
        QObject::connect(stallMeter.get(), &GuiStallMeter::longestStallGrew, stallMeter.get(),
                         [meter = stallMeter.get()] { printConsoleLine(meter->report()); });
        // A long stall says where the thread was, not only how long it stood.
        stallMeter->traceStallsLongerThan(std::chrono::milliseconds(100));
        QObject::connect(stallMeter.get(), &GuiStallMeter::longestStallTraced,
                         [](double stallMs, const QStringList &stacks) {
                             for (const QString &stack : stacks)
                                 printConsoleLine(GuiStallMeter::whereLine(stallMs, stack));
                         });
        // Connected before the window shows: the window announces its first showing
        // from inside show().
        // Told at once as well: a run killed right after its window showed has told a figure.
        QObject::connect(
            &window, &MainWindow::contentShown, stallMeter.get(),
            [meter = stallMeter.get()] {
                meter->start();
                printConsoleLine(meter->report());
            },
            Qt::SingleShotConnection);
    }

    QAbstractItemView *timeline = home->categoryDetailView()->timeline();
    if (qEnvironmentVariableIsSet(firstFrameVariable))
        new FirstFrameReport(timeline, &window);

    // The older notes' reading waits for the first frame of notes; a window the
    // desktop keeps off the screen does not hold it for long.
    new AfterFirstPaint(timeline->viewport(), [&app] { app.startHeldReading(); });
    QTimer::singleShot(heldReadingPatienceMs, &app, &QuillovaneApp::startHeldReading);

    stampLaunchStep("window built");
    whenFinished(app.store().pagesChecked(), &window,
                 [&window, &app, &logCapture, &instance, &damage](const QFuture<StoreResult<void>> &) {
                     if (auto confirmed = QuillovaneApp::confirmStore(app.store()); !confirmed) {
                         app.appDelegate().setLogStoreVM(&app.logStoreVM());
                         QApplication::exit(storeFailed(confirmed.error(), logCapture, &app.logStoreVM()));
                         return;
                     }
                     stampLaunchStep("store checked");
                     damage.showOver(&window);
                     // A second launch before now finds the window showing at once.
                     QObject::connect(&instance, &SingleInstance::showRequested, &app.appDelegate(),
                                      &AppDelegate::showMainWindow);
                     window.show();
                     stampLaunchStep("window shown");
                 });

    const int status = QApplication::exec();
    // What follows may take a while (work finishing, the store closing): a
    // launch meanwhile waits for this process to end and starts, instead of
    // handing over to it.
    instance.prepareToQuit();
    // A window that never showed has no figure to tell.
    if (stallMeter && stallMeter->isRunning())
        printConsoleLine(stallMeter->report());
    // Work still running is finished or cancelled before anything is torn down.
    app.shutdown();
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    // Every object of the run has ended by the time it returns, Qt's
    // application object last (it waits for the thread pool and stops the
    // audio thread and the link-preview helpers).
    endProcess(runApplication(argc, argv));
}
