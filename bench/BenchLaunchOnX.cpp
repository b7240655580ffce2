// The launch as a person meets it, timed from outside on a real X server: an
// X server of its own (Xvfb, 1440×900) with a window manager (openbox), a tray
// (trayer) and a session bus, the real executable started from here.
//   - launchOnXServer: each iteration launches the application over a store of
//     100,000 notes and over an empty one, in turn. The clock runs from exec
//     until the first frame, read from the X server, whose notes area shows
//     notes (the bubbles' colour there); for the empty store, until its first
//     frame of the window drawn. This program reads the application's window
//     after each X DAMAGE event on it, never the application's own pixels.
//     medianMs and emptyMedianMs are the medians, ratio their quotient.
//     In the same turns a minimal window of the same look (Qt Widgets, the
//     screens' style sheet, the desktop's fonts, one label of text, the main
//     window's size) is launched and timed the same way to its first frame:
//     minimalMedianMs, and the application's launches against it,
//     minimalRatio for 100,000 notes (target 1.3) and emptyMinimalRatio for
//     the empty store. The 100,000-note launch is broken into its steps (medians,
//     from exec): the process's main() (mainMs), the application object and
//     the X connection (applicationMs), the store open (storeOpenMs), the window
//     built (windowBuiltMs), show() returned (windowShownMs) and the store's
//     pages checked (storeCheckedMs: -1 where the verdict came only after the
//     notes were painted, when this program ends the launch), told by the
//     application; the window mapped (mappedMs), its first Expose (exposedMs),
//     its first frame drawn (firstFrameMs) and the notes painted, seen by this
//     program on the X server. The same steps
//     of the empty store's launch are told as emptyMainMs and so on.
//   - launchOnSlowBus: the 100,000-note launch on a session bus that answers
//     every message `busDelayMs` late, as a busy machine's bus does: medianMs
//     from exec to notes painted (the difference to launchOnXServer's is what
//     the launch waited on the bus), and guiBlockMs, the longest the window
//     could not answer from its first frame until the launch's later steps
//     (the tray among them) have run, the worst of the launches. Its steps'
//     medians as launchOnXServer's: the step that grew is the one that waited.
//     With dbusTray a stand-in panel watches for StatusNotifier items on the
//     bus, as the usual desktops' panels do, and the tray item registers there
//     instead of in the X tray: trayRegistrations counts what it heard over
//     the launches (the warm-up launch among them). With keyring a desktop
//     keyring (GNOME's Secret Service) answers on the bus and the store holds
//     one AI service, whose key the launch asks the keyring for.
//
// BENCH_LAUNCH_DATA in the environment keeps the 100,000-note store in that
// folder (made on the first run), for profiling the executable over it;
// BENCH_LAUNCH_EXECUTABLE launches another build of the application, to hold
// two builds against each other on one desktop.

#include "RunningApp.h"
#include "SlowBus.h"
#include "StandInTrayWatcher.h"
#include "XDesktop.h"

#include "model/ProductFolder.h"
#include "model/Store.h"
#include "ui/common/AppColors.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr int noteCount = 100000;
constexpr QSize screenSize{1440, 900};
// A bubble's worth of its colour in the notes area counts as notes shown.
constexpr int bubblePixels = 400;
constexpr int launchTimeoutMs = 30000;

XDesktop *desktop = nullptr;
QString bigData;
QString emptyData;
QString homes;

double nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int ignoreXErrors(Display *, XErrorEvent *)
{
    // A window of the application may be gone before this program looks at it.
    return 0;
}

// What a frame read off the X server shows.
struct FrameLook {
    bool drawn = false;
    bool notes = false;
};

// The application's window, read off the server: drawn once most of it holds
// its palette's window or base colour, notes shown once the notes area (right
// of the sidebar) holds the bubbles' colour.
FrameLook look(Display *display, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return {};
    XImage *image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                              ZPixmap);
    if (!image)
        return {};
    const auto rgb = [](const QColor &color) { return quint32(color.rgb() & 0xffffff); };
    const quint32 bubbles[] = {rgb(AppColors::userBubble(false)), rgb(AppColors::userBubble(true))};
    const quint32 grounds[] = {0xf5f5f7, 0xffffff, 0x1e1e20, 0x2a2a2d};
    const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00
        && image->blue_mask == 0xff;
    // Right of the widest sidebar: the notes area.
    const int notesLeft = std::min(attributes.width / 3, 360);
    long ground = 0;
    int bubble = 0;
    for (int y = 0; y < image->height; ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(image->data + qsizetype(y) * image->bytes_per_line);
        for (int x = 0; x < image->width; ++x) {
            const quint32 pixel = (direct ? line[x] : quint32(XGetPixel(image, x, y))) & 0xffffff;
            if (std::find(std::begin(grounds), std::end(grounds), pixel) != std::end(grounds))
                ++ground;
            else if (x >= notesLeft && std::find(std::begin(bubbles), std::end(bubbles), pixel) != std::end(bubbles))
                ++bubble;
        }
    }
    XDestroyImage(image);
    return {ground * 2 > long(attributes.width) * attributes.height, bubble >= bubblePixels};
}

// One launch's times from exec, in ms (-1: not seen).
struct Launch {
    std::map<std::string, double> steps;
    QByteArray output;
    QString error;
    double notesMs() const { return steps.count("notes painted") ? steps.at("notes painted") : -1; }
    double firstFrameMs() const { return steps.count("first frame") ? steps.at("first frame") : -1; }
};

// Watches the X server for the application's main window from exec on.
class WindowWatch
{
public:
    explicit WindowWatch(Display *display)
        : m_display(display)
    {
        int error = 0;
        if (!XDamageQueryExtension(display, &m_damageEvent, &error))
            m_damageEvent = -1;
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, False);
        drain();
    }

    ~WindowWatch()
    {
        for (const auto &[window, damage] : m_damages)
            XDamageDestroy(m_display, damage);
        XSelectInput(m_display, DefaultRootWindow(m_display), NoEventMask);
        XSync(m_display, False);
        drain();
    }

    bool hasDamage() const { return m_damageEvent >= 0; }

    // Reads what the server says until `done` holds or the time is up; marks
    // each step in `launch` at the time this program learnt of it.
    void follow(Launch &launch, double start, bool wantNotes, QProcess &child)
    {
        const int fd = ConnectionNumber(m_display);
        bool lookPending = false;
        while (nowMs() - start < launchTimeoutMs) {
            if (child.state() == QProcess::NotRunning) {
                launch.error = QStringLiteral("the application ended before its notes showed");
                return;
            }
            if (!XPending(m_display)) {
                if (lookPending && m_main) {
                    // Every damage told so far is in the frame read now.
                    lookPending = false;
                    const double at = nowMs() - start;
                    const FrameLook seen = look(m_display, m_main);
                    if (seen.drawn && !launch.steps.count("first frame"))
                        launch.steps["first frame"] = at;
                    if (seen.notes && !launch.steps.count("notes painted"))
                        launch.steps["notes painted"] = at;
                    if (wantNotes ? seen.notes : seen.drawn)
                        return;
                    continue;
                }
                pollfd readable{fd, POLLIN, 0};
                ::poll(&readable, 1, 20);
                continue;
            }
            XEvent event;
            XNextEvent(m_display, &event);
            const double at = nowMs() - start;
            if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(m_display)
                && !event.xcreatewindow.override_redirect) {
                const Window window = event.xcreatewindow.window;
                XSelectInput(m_display, window, StructureNotifyMask | ExposureMask);
                if (hasDamage())
                    m_damages[window] = XDamageCreate(m_display, window, XDamageReportNonEmpty);
                XWindowAttributes attributes{};
                // Mapped before this program asked to hear of it.
                if (XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable)
                    mapped(window, at, launch);
            } else if (event.type == MapNotify) {
                mapped(event.xmap.window, at, launch);
            } else if (event.type == Expose && event.xexpose.window == m_main) {
                if (!launch.steps.count("exposed"))
                    launch.steps["exposed"] = at;
                lookPending = true;
            } else if (hasDamage() && event.type == m_damageEvent + XDamageNotify) {
                const auto *damage = reinterpret_cast<XDamageNotifyEvent *>(&event);
                XDamageSubtract(m_display, damage->damage, None, None);
                if (damage->drawable == m_main)
                    lookPending = true;
            }
        }
        launch.error = QStringLiteral("no frame with notes within %1 s").arg(launchTimeoutMs / 1000);
    }

private:
    void mapped(Window window, double at, Launch &launch)
    {
        if (m_main)
            return;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, window, &attributes))
            return;
        // The main window, not the tray's icon or a helper window.
        if (attributes.width < 600 || attributes.height < 400)
            return;
        m_main = window;
        launch.steps["mapped"] = at;
    }

    void drain()
    {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }

    Display *m_display;
    int m_damageEvent = -1;
    Window m_main = 0;
    std::map<Window, Damage> m_damages;
};

QString executable()
{
    const QString other = qEnvironmentVariable("BENCH_LAUNCH_EXECUTABLE");
    return other.isEmpty() ? QStringLiteral(QUILLOVANE_EXECUTABLE) : other;
}

// Ends a child politely (it closes its store on the signal), then for sure.
void endChild(QProcess &child)
{
    if (child.state() == QProcess::NotRunning)
        return;
    child.terminate();
    if (!child.waitForFinished(20000)) {
        child.kill();
        child.waitForFinished(5000);
    }
}

Display *serverConnection()
{
    static Display *display = [] {
        XSetErrorHandler(ignoreXErrors);
        return XOpenDisplay(qPrintable(desktop->display()));
    }();
    return display;
}

// One launch of the executable over the store in `data`, on `busAddress`; the
// application stays `lingerMs` after its notes showed, then is ended.
Launch launchOnce(const QString &data, bool wantNotes, const QString &busAddress = QString(), int lingerMs = 0,
                  const QString &program = executable())
{
    Launch launch;
    Display *display = serverConnection();
    if (!display) {
        launch.error = QStringLiteral("cannot reach the X server");
        return launch;
    }
    QProcessEnvironment environment = desktop->environment(homes);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    environment.insert(QStringLiteral("QUILLOVANE_REPORT_LAUNCH_STEPS"), QStringLiteral("1"));
    // Its longest stall is told only where it is read: the meter ticks every
    // millisecond.
    if (lingerMs > 0)
        environment.insert(QStringLiteral("QUILLOVANE_REPORT_GUI_STALL"), QStringLiteral("1"));
    if (!busAddress.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    // Into a file, never a pipe this program might not empty in time: an
    // application whose console blocks would stall on it.
    QTemporaryDir console;
    const QString consoleFile = console.filePath(QStringLiteral("console"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setStandardOutputFile(consoleFile);
    XDesktop::startsOnItsOwn(child);
    WindowWatch watch(display);
    if (!watch.hasDamage()) {
        launch.error = QStringLiteral("the X server has no DAMAGE extension");
        return launch;
    }
    const double start = nowMs();
    child.start(program, {});
    watch.follow(launch, start, wantNotes, child);
    if (lingerMs > 0)
        QThread::msleep(lingerMs);
    endChild(child);
    QFile told(consoleFile);
    if (told.open(QIODevice::ReadOnly))
        launch.output = told.readAll();
    static const QRegularExpression stamp(QStringLiteral("launch step: ([a-z ]+) at (\\d+) ns"));
    for (auto it = stamp.globalMatch(QString::fromUtf8(launch.output)); it.hasNext();) {
        const QRegularExpressionMatch told = it.next();
        launch.steps[told.captured(1).toStdString()] = told.captured(2).toDouble() / 1e6 - start;
    }
    return launch;
}

// The longest GUI-thread stall the application told.
double longestStall(const QByteArray &output)
{
    static const QRegularExpression line(QStringLiteral("longest GUI-thread stall: ([0-9.]+) ms"));
    double longest = -1;
    for (auto it = line.globalMatch(QString::fromUtf8(output)); it.hasNext();)
        longest = std::max(longest, it.next().captured(1).toDouble());
    return longest;
}

// The steps of a launch, as told by the application and seen on the server,
// and the counters their medians are told as.
const std::pair<const char *, const char *> launchSteps[] = {
    {"main", "mainMs"},
    {"application", "applicationMs"},
    {"store open", "storeOpenMs"},
    {"window built", "windowBuiltMs"},
    {"store checked", "storeCheckedMs"},
    {"window shown", "windowShownMs"},
    {"mapped", "mappedMs"},
    {"exposed", "exposedMs"},
    {"first frame", "firstFrameMs"},
};

void launchOnXServer(benchmark::State &state)
{
    // Once each, untimed: the executable's and the stores' pages come into the
    // page cache, as they are for a person who has started it before.
    const QString minimalWindow = QStringLiteral(QUILLOVANE_MINIMAL_WINDOW);
    launchOnce(emptyData, false);
    launchOnce(bigData, true);
    launchOnce(emptyData, false, QString(), 0, minimalWindow);
    std::map<std::string, std::vector<double>> big;
    std::map<std::string, std::vector<double>> empty;
    std::vector<double> minimal;
    int turn = 0;
    for (auto _ : state) {
        // In turn, so that a busier moment of the machine falls on each alike.
        Launch full;
        Launch none;
        Launch least;
        const std::function<void()> launches[] = {
            [&] { full = launchOnce(bigData, true); },
            [&] { none = launchOnce(emptyData, false); },
            [&] { least = launchOnce(emptyData, false, QString(), 0, minimalWindow); },
        };
        for (int i = 0; i < 3; ++i)
            launches[(turn + i) % 3]();
        ++turn;
        for (const Launch *launch : {&full, &none, &least}) {
            if (launch->error.isEmpty())
                continue;
            const QString error = launch->error + QStringLiteral(": ") + QString::fromUtf8(launch->output.right(400));
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        state.SetIterationTime(full.notesMs() / 1000);
        for (const auto &[step, ms] : full.steps)
            big[step].push_back(ms);
        for (const auto &[step, ms] : none.steps)
            empty[step].push_back(ms);
        minimal.push_back(least.firstFrameMs());
    }
    const double full = median(big["notes painted"]);
    const double none = median(empty["first frame"]);
    const double least = median(minimal);
    state.counters["medianMs"] = full;
    state.counters["emptyMedianMs"] = none;
    state.counters["ratio"] = none > 0 ? full / none : -1;
    state.counters["minimalMedianMs"] = least;
    state.counters["minimalRatio"] = least > 0 ? full / least : -1;
    state.counters["emptyMinimalRatio"] = least > 0 ? none / least : -1;
    for (const auto &[step, counter] : launchSteps) {
        state.counters[counter] = median(big[step]);
        std::string emptyCounter = std::string("empty") + counter;
        emptyCounter[5] = char(std::toupper(emptyCounter[5]));
        state.counters[emptyCounter] = median(empty[step]);
    }
}

// A desktop keyring on the desktop's bus, unlocked, in a home of its own; it
// ends with this object.
class KeyringOnBus
{
public:
    KeyringOnBus()
    {
        QProcessEnvironment environment = desktop->environment(m_home.path());
        m_daemon.setProcessEnvironment(environment);
        XDesktop::startsOnItsOwn(m_daemon);
        m_daemon.start(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--foreground")});
        if (!m_daemon.waitForStarted(5000))
            return;
        // No event loop runs here to pass the password on.
        m_daemon.write("bench-password");
        m_daemon.waitForBytesWritten(3000);
        m_daemon.closeWriteChannel();
        QDBusConnection bus = QDBusConnection::connectToBus(desktop->busAddress(), QStringLiteral("keyring-look"));
        for (int i = 0; i < 300 && !m_running; ++i) {
            m_running = bus.interface()
                && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
            if (!m_running)
                QThread::msleep(50);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("keyring-look"));
    }
    ~KeyringOnBus()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
    bool running() const { return m_running; }

private:
    QTemporaryDir m_home;
    QProcess m_daemon;
    bool m_running = false;
};

// A copy of the 100,000-note store that also holds one AI service.
QString dataWithService(const QTemporaryDir &folder)
{
    const QString product = QLatin1Char('/') + QString::fromLatin1(ProductFolder::name);
    const QString data = folder.filePath(QStringLiteral("with-service"));
    QDir().mkpath(data + product);
    for (const QString &file : {QStringLiteral("/default.store"), QStringLiteral("/default.store-wal")}) {
        if (QFile::exists(bigData + product + file) && !QFile::copy(bigData + product + file, data + product + file))
            return {};
    }
    auto store = Store::open(data + product + QStringLiteral("/default.store"));
    if (!store)
        return {};
    AIServiceInstance service(AIServiceProvider::openAI, std::nullopt, std::nullopt, QString());
    service.isDefault = true;
    service.apiKeyUnread = true; // the row alone: the launch asks the keyring
    if (!(*store)->insert(service))
        return {};
    return data;
}

void launchOnSlowBus(benchmark::State &state)
{
    const int delayMs = int(state.range(0));
    const bool dbusTray = state.range(1) != 0;
    const bool keyring = state.range(2) != 0;
    std::optional<StandInTrayWatcher> watcher;
    if (dbusTray) {
        watcher.emplace(desktop->busAddress());
        if (!watcher->connected() || !watcher->arrive()) {
            state.SkipWithError("cannot stand in for a panel's StatusNotifier watcher on the bus");
            return;
        }
    }
    // Long enough for every launch step after the first frame, the tray's among
    // them, to have run.
    constexpr int lingerMs = 2500;
    QTemporaryDir folder;
    SlowBus bus(desktop->busAddress(), delayMs, folder.path());
    if (!bus.listening()) {
        state.SkipWithError(
            ("cannot stand between the application and the bus at " + desktop->busAddress()).toStdString().c_str());
        return;
    }
    std::optional<KeyringOnBus> secrets;
    QString data = bigData;
    if (keyring) {
        secrets.emplace();
        if (!secrets->running()) {
            state.SkipWithError("cannot start a desktop keyring on the bus");
            return;
        }
        data = dataWithService(folder);
        if (data.isEmpty()) {
            state.SkipWithError("cannot store an AI service beside the notes");
            return;
        }
    }
    launchOnce(data, true, bus.address());
    std::vector<double> painted;
    std::map<std::string, std::vector<double>> steps;
    double worstBlock = 0;
    for (auto _ : state) {
        const Launch launch = launchOnce(data, true, bus.address(), lingerMs);
        if (!launch.error.isEmpty()) {
            state.SkipWithError(
                (launch.error + QStringLiteral(": ") + QString::fromUtf8(launch.output.right(400))).toUtf8().constData());
            return;
        }
        state.SetIterationTime(launch.notesMs() / 1000);
        painted.push_back(launch.notesMs());
        for (const auto &[step, ms] : launch.steps)
            steps[step].push_back(ms);
        worstBlock = std::max(worstBlock, longestStall(launch.output));
    }
    state.counters["medianMs"] = median(painted);
    state.counters["guiBlockMs"] = worstBlock;
    state.counters["busDelayMs"] = delayMs;
    state.counters["dbusTray"] = dbusTray;
    // Registrations the panel heard, one per launch when each item reached it.
    if (watcher)
        state.counters["trayRegistrations"] = double(watcher->items().size());
    state.counters["keyring"] = keyring;
    // Where the launch waited on the bus: the step whose time grew.
    for (const auto &[step, counter] : launchSteps)
        state.counters[counter] = median(steps[step]);
}

} // namespace

BENCHMARK(launchOnXServer)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(launchOnSlowBus)
    ->Args({250, 0, 0})
    ->Args({250, 1, 0})
    ->Args({250, 0, 1})
    ->ArgNames({"busDelayMs", "dbusTray", "keyring"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QTemporaryDir root;
    bigData = root.filePath(QStringLiteral("big"));
    emptyData = root.filePath(QStringLiteral("empty"));
    homes = root.filePath(QStringLiteral("home"));
    const QString kept = qEnvironmentVariable("BENCH_LAUNCH_DATA");
    if (!kept.isEmpty())
        bigData = kept;
    QDir().mkpath(emptyData);
    // The fill draws its pictures with no display of its own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool filled = QFile::exists(bigData + QLatin1Char('/') + QString::fromLatin1(ProductFolder::name)
                                      + QStringLiteral("/default.store"));
    if (!filled && !BenchStores::fillYearInChild(bigData, noteCount, argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    XDesktop session(screenSize);
    for (auto step : {&XDesktop::startServer, &XDesktop::startBus, &XDesktop::startWindowManager, &XDesktop::startTray}) {
        if (const QString failed = (session.*step)(); !failed.isEmpty()) {
            std::fprintf(stderr, "BenchLaunchOnX: no desktop: %s\n", qPrintable(failed));
            return 1;
        }
    }
    desktop = &session;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (Display *display = serverConnection())
        XCloseDisplay(display);
    desktop = nullptr;
    return 0;
}
