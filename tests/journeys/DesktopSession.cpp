#include "DesktopSession.h"

#include "BuildKind.h"
#include "app/GuiStallMeter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <bit>
#include <csignal>
#include <functional>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// The application's own functions are not in its dynamic symbol table, so the
// stack it tells names them by offset; its debug information gives them back.
QString resolveOwnFrames(const QString &stack)
{
    const QString binary = QStringLiteral(QUILLOVANE_BINARY);
    const QString addr2line = DesktopSession::tool(QStringLiteral("addr2line"));
    const QRegularExpression ownFrame(QRegularExpression::escape(QFileInfo(binary).fileName())
                                      + QStringLiteral("\\+(0x[0-9a-f]+)"));
    QStringList offsets;
    for (auto it = ownFrame.globalMatch(stack); it.hasNext();)
        offsets << it.next().captured(1);
    if (offsets.isEmpty() || addr2line.isEmpty())
        return stack;
    QProcess lookUp;
    lookUp.start(addr2line, QStringList{"-f", "-C", "-s", "-e", binary} + offsets);
    if (!lookUp.waitForFinished(20000))
        return stack;
    // Two lines an address: the function, then file:line.
    const QStringList lines = QString::fromUtf8(lookUp.readAllStandardOutput()).split(QLatin1Char('\n'));
    QString resolved;
    qsizetype copied = 0;
    int index = 0;
    for (auto it = ownFrame.globalMatch(stack); it.hasNext(); ++index) {
        const QRegularExpressionMatch frame = it.next();
        const QString function = lines.value(2 * index);
        resolved += stack.mid(copied, frame.capturedStart() - copied);
        resolved += function.isEmpty() || function == QLatin1String("??")
            ? frame.captured()
            : function + QStringLiteral(" [") + lines.value(2 * index + 1) + QLatin1Char(']');
        copied = frame.capturedEnd();
    }
    return resolved + stack.mid(copied);
}

} // namespace

void DesktopSession::startsOnItsOwn(QProcess &process)
{
    XDesktop::startsOnItsOwn(process);
}

bool DesktopSession::programsScheduledApart()
{
    QFile autogroup(QStringLiteral("/proc/sys/kernel/sched_autogroup_enabled"));
    return autogroup.open(QIODevice::ReadOnly) && autogroup.readAll().trimmed() == "1";
}

DesktopSession::DesktopSession()
    : m_scriptDir(QStringLiteral(JOURNEY_SCRIPT_DIR))
{
}

DesktopSession::~DesktopSession()
{
    stop();
}

QString DesktopSession::tool(const QString &name)
{
    return XDesktop::tool(name);
}

QString DesktopSession::desktopHelper(const QString &name)
{
    const QString onPath = tool(name);
    return onPath.isEmpty() ? QStandardPaths::findExecutable(name, systemFolders()) : onPath;
}

QStringList DesktopSession::systemFolders()
{
    return {QStringLiteral("/usr/libexec"), QStringLiteral("/usr/lib/at-spi2-core"), QStringLiteral("/usr/bin"),
            QStringLiteral("/bin")};
}

QString DesktopSession::accessibilityPython()
{
    // Debian installs pyatspi for its own interpreter only, which a PATH led by
    // another Python (a virtual environment, a version manager) hides: that
    // interpreter is then one of the desktop's helpers, found in the system folders.
    static const QString found = [] {
        for (const QString &python : {tool(QStringLiteral("python3")),
                                      QStandardPaths::findExecutable(QStringLiteral("python3"), systemFolders())}) {
            if (python.isEmpty())
                continue;
            QProcess probe;
            probe.start(python, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
            if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
                return python;
        }
        return QString();
    }();
    return found;
}

QString DesktopSession::start()
{
    // The desktop's own programs are XDesktop's to find; these are the journeys'.
    for (const char *needed : {"xdotool", "import"}) {
        if (tool(QLatin1String(needed)).isEmpty())
            return QStringLiteral("%1 is not installed or not on PATH (scripts/deps.sh installs it)")
                .arg(QLatin1String(needed));
    }
    if (desktopHelper(QStringLiteral("at-spi-bus-launcher")).isEmpty())
        return QStringLiteral("at-spi-bus-launcher is not installed (scripts/deps.sh installs it)");
    m_python = accessibilityPython();
    if (m_python.isEmpty())
        return QStringLiteral("no python3 with pyatspi is installed (scripts/deps.sh installs python3-pyatspi)");
    if (!m_root.isValid())
        return QStringLiteral("no temporary folder");

    if (QString failed = m_desktop.startServer(); !failed.isEmpty())
        return failed;
    if (QString failed = m_desktop.startBus(); !failed.isEmpty())
        return failed;

    const QProcessEnvironment env = environment(m_root.filePath(QStringLiteral("desktop")));
    m_accessibilityBus.setProcessEnvironment(env);
    startsOnItsOwn(m_accessibilityBus);
    m_accessibilityBus.start(desktopHelper(QStringLiteral("at-spi-bus-launcher")), {"--launch-immediately"});
    if (!m_accessibilityBus.waitForStarted(10000))
        return QStringLiteral("the accessibility bus could not start");

    if (QString failed = m_desktop.startWindowManager(); !failed.isEmpty())
        return failed;
    if (QString failed = m_desktop.startTray(); !failed.isEmpty())
        return failed;
    // A person's session has the accessibility registry running long before an
    // application starts; here the first look through the bus starts it. Qt
    // registers an application with it by a blocking call on the GUI thread, so
    // a registry still starting up would count as the application's own stall.
    dumpAccessibles();
    return {};
}

QString DesktopSession::startSound()
{
    for (const char *needed : {"pulseaudio", "pactl", "espeak-ng", "sox"}) {
        if (tool(QLatin1String(needed)).isEmpty())
            return QStringLiteral("%1 is not installed or not on PATH (scripts/deps.sh installs it)")
                .arg(QLatin1String(needed));
    }
    m_pulseRuntime = m_root.filePath(QStringLiteral("pulse-runtime"));
    QDir().mkpath(m_pulseRuntime);
    QFile::setPermissions(m_pulseRuntime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_micPipe = m_root.filePath(QStringLiteral("microphone"));

    QProcessEnvironment env = environment(m_root.filePath(QStringLiteral("desktop")));
    QProcessEnvironment daemonEnv = env;
    daemonEnv.remove(QStringLiteral("PULSE_SERVER"));
    daemonEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_pulseRuntime);
    // In the foreground, as a child of the test: a server that daemonized
    // would outlive a test ended by a signal, as nothing would end it.
    m_sound.setProcessEnvironment(daemonEnv);
    // Its log goes to a file: a pipe nobody reads would fill and stop it.
    const QString soundLog = m_root.filePath(QStringLiteral("sound-server.log"));
    m_sound.setStandardOutputFile(soundLog);
    m_sound.setStandardErrorFile(soundLog);
    startsOnItsOwn(m_sound);
    m_sound.start(tool(QStringLiteral("pulseaudio")),
                  {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                   "--load=module-native-protocol-unix", "--load=module-null-sink"});
    if (!m_sound.waitForStarted(10000))
        return QStringLiteral("the sound server could not start");
    QElapsedTimer waited;
    waited.start();
    bool answered = false;
    while (!answered && m_sound.state() == QProcess::Running && waited.elapsed() < 20000) {
        QProcess info;
        info.setProcessEnvironment(env);
        info.start(tool(QStringLiteral("pactl")), {"info"});
        answered = info.waitForFinished(5000) && info.exitCode() == 0;
        if (!answered)
            QThread::msleep(50);
    }
    if (!answered) {
        QFile log(soundLog);
        return QStringLiteral("the sound server did not come up: ")
            + QString::fromLocal8Bit(log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray());
    }
    QProcess pactl;
    pactl.setProcessEnvironment(env);
    pactl.start(tool(QStringLiteral("pactl")),
                {"load-module", "module-pipe-source", "source_name=microphone", "file=" + m_micPipe, "format=s16le",
                 "rate=16000", "channels=1"});
    if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
        return QStringLiteral("the microphone pipe could not be made: ")
            + QString::fromLocal8Bit(pactl.readAllStandardError());
    pactl.start(tool(QStringLiteral("pactl")), {"set-default-source", "microphone"});
    pactl.waitForFinished(10000);
    return {};
}

void DesktopSession::stop()
{
    // Before the server goes: Xlib ends the process when its server vanishes.
    if (m_screenReader) {
        XCloseDisplay(m_screenReader);
        m_screenReader = nullptr;
    }
    if (m_sound.state() != QProcess::NotRunning) {
        // Waited for: the server still writes into its runtime folder while it
        // shuts down.
        m_sound.terminate();
        if (!m_sound.waitForFinished(5000))
            m_sound.kill();
        m_sound.waitForFinished(2000);
    }
    if (m_accessibilityBus.state() != QProcess::NotRunning) {
        m_accessibilityBus.terminate();
        if (!m_accessibilityBus.waitForFinished(5000))
            m_accessibilityBus.kill();
        m_accessibilityBus.waitForFinished(2000);
    }
    m_desktop.stop();
}

QProcessEnvironment DesktopSession::environment(const QString &home) const
{
    QProcessEnvironment env = m_desktop.environment(home);
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.remove(QStringLiteral("QUILLOVANE_TEST"));
    if (!m_pulseRuntime.isEmpty())
        env.insert(QStringLiteral("PULSE_SERVER"),
                   QStringLiteral("unix:") + m_pulseRuntime + QStringLiteral("/pulse/native"));
    return env;
}

QString DesktopSession::run(const QString &name, const QStringList &arguments, int timeoutMs) const
{
    return XDesktop::run(environment(m_root.filePath(QStringLiteral("desktop"))), name, arguments, timeoutMs);
}

void DesktopSession::key(const QString &keys) const
{
    run(QStringLiteral("xdotool"), {"key", "--clearmodifiers", keys});
}

void DesktopSession::type(const QString &text) const
{
    run(QStringLiteral("xdotool"), {"type", "--delay", "12", text}, 60000);
}

void DesktopSession::clickAt(const QPoint &point) const
{
    run(QStringLiteral("xdotool"), {"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
}

std::optional<QRect> DesktopSession::find(const QString &name, const QString &role) const
{
    QStringList arguments{m_scriptDir + QStringLiteral("/accessible.py"), QStringLiteral("find"), name};
    if (!role.isEmpty())
        arguments << role;
    const QStringList parts = run(m_python, arguments).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}

QList<QRect> DesktopSession::findAll(const QString &name, const QString &role) const
{
    QStringList arguments{m_scriptDir + QStringLiteral("/accessible.py"), QStringLiteral("findall"), name};
    if (!role.isEmpty())
        arguments << role;
    return places(run(m_python, arguments));
}

QList<QRect> DesktopSession::findAllContaining(const QString &text) const
{
    return places(run(m_python, {m_scriptDir + QStringLiteral("/accessible.py"), QStringLiteral("containsall"), text}));
}

QList<QRect> DesktopSession::places(const QString &lines)
{
    QList<QRect> found;
    for (const QString &line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() == 4)
            found << QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
    }
    return found;
}

std::optional<QRect> DesktopSession::findContaining(const QString &text) const
{
    const QStringList parts = run(m_python,
                                  {m_scriptDir + QStringLiteral("/accessible.py"), QStringLiteral("contains"), text})
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}

bool DesktopSession::waitUntilShown(const QString &text, int timeoutMs) const
{
    return waitFor([&] { return findContaining(text).has_value(); }, timeoutMs);
}

bool DesktopSession::focusWindow(const QString &namePattern) const
{
    QStringList windows;
    waitFor([&] { return !(windows = visibleWindows(namePattern)).isEmpty(); }, 10000);
    if (windows.isEmpty())
        return false;
    run(QStringLiteral("xdotool"), {"windowfocus", "--sync", windows.first()});
    return true;
}

bool DesktopSession::waitUntilActive(const QString &title, bool active, int timeoutMs) const
{
    const QString wanted = active ? QStringLiteral("active") : QStringLiteral("inactive");
    return waitFor(
        [&] {
            return run(m_python, {m_scriptDir + QStringLiteral("/accessible.py"), QStringLiteral("active"), title})
                == wanted;
        },
        timeoutMs);
}

bool DesktopSession::click(const QString &name, const QString &role) const
{
    std::optional<QRect> where;
    waitFor([&] { return (where = find(name, role)).has_value(); }, 10000);
    if (!where)
        return false;
    clickAt(where->center());
    return true;
}

QString DesktopSession::dumpAccessibles() const
{
    return run(m_python, {m_scriptDir + QStringLiteral("/accessible.py"), QStringLiteral("dump")});
}

std::optional<QRect> DesktopSession::trayGeometry() const
{
    return windowGeometry(QStringLiteral("^panel$"));
}

std::optional<QRect> DesktopSession::windowGeometry(const QString &namePattern) const
{
    const QString window = visibleWindows(namePattern).value(0);
    if (window.isEmpty())
        return std::nullopt;
    const QString geometry = run(QStringLiteral("xdotool"), {"getwindowgeometry", window});
    const auto at = QRegularExpression(QStringLiteral("Position: (\\d+),(\\d+).*Geometry: (\\d+)x(\\d+)"),
                                       QRegularExpression::DotMatchesEverythingOption)
                        .match(geometry);
    if (!at.hasMatch())
        return std::nullopt;
    return QRect(at.captured(1).toInt(), at.captured(2).toInt(), at.captured(3).toInt(), at.captured(4).toInt());
}

QStringList DesktopSession::visibleWindows(const QString &namePattern) const
{
    return run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", namePattern}).split('\n', Qt::SkipEmptyParts);
}

void DesktopSession::screenshot(const QString &path) const
{
    grab(QRect(0, 0, screenSize.width(), screenSize.height())).save(path);
}

QImage DesktopSession::grab(const QRect &area) const
{
    // Read straight from the server, as one request. A screenshot tool such as
    // ImageMagick's import grabs the whole server while it reads, and on a busy
    // machine holds it long enough to stall every other client, the
    // application's window among them.
    if (!m_screenReader)
        m_screenReader = XOpenDisplay(qPrintable(m_desktop.display()));
    if (!m_screenReader)
        return {};
    const QRect onScreen = area & QRect(QPoint(0, 0), screenSize);
    if (onScreen.isEmpty())
        return {};
    XImage *read = XGetImage(m_screenReader, DefaultRootWindow(m_screenReader), onScreen.x(), onScreen.y(),
                             unsigned(onScreen.width()), unsigned(onScreen.height()), AllPlanes, ZPixmap);
    if (!read)
        return {};
    QImage image(onScreen.size(), QImage::Format_RGB32);
    auto channel = [](unsigned long pixel, unsigned long mask) {
        if (mask == 0)
            return 0;
        const int shift = std::countr_zero(mask);
        const unsigned long most = mask >> shift;
        return int(((pixel & mask) >> shift) * 255 / most);
    };
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const unsigned long pixel = XGetPixel(read, x, y);
            line[x] = qRgb(channel(pixel, read->red_mask), channel(pixel, read->green_mask),
                           channel(pixel, read->blue_mask));
        }
    }
    XDestroyImage(read);
    return image;
}

bool DesktopSession::playIntoMicrophone(const QByteArray &pcm) const
{
    // The sound server holds the reading end; opening for writing never blocks then.
    const int fd = ::open(QFile::encodeName(m_micPipe).constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::fcntl(fd, F_SETFL, 0);
    qint64 written = 0;
    while (written < pcm.size()) {
        const ssize_t n = ::write(fd, pcm.constData() + written, size_t(pcm.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
    return written == pcm.size();
}

QByteArray DesktopSession::speech(const QString &text) const
{
    const QString wav = m_root.filePath(QStringLiteral("speech.wav"));
    run(QStringLiteral("espeak-ng"), {"-w", wav, text}, 30000);
    QProcess sox;
    sox.start(tool(QStringLiteral("sox")),
              {wav, "-t", "raw", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-"});
    if (!sox.waitForFinished(30000))
        return {};
    return sox.readAllStandardOutput();
}

AppRun::AppRun(const DesktopSession &desktop, const QString &home, const QString &logFile)
    : m_desktop(desktop)
    , m_logFile(logFile)
{
    QProcessEnvironment env = desktop.environment(home);
    env.insert(QLatin1String(GuiStallMeter::reportVariable), QStringLiteral("1"));
    const QString preloaded = env.value(QStringLiteral("LD_PRELOAD"));
    env.insert(QStringLiteral("LD_PRELOAD"),
               QStringLiteral(TEARDOWN_MARKER) + (preloaded.isEmpty() ? QString() : QLatin1Char(':') + preloaded));
    // The marker loads before the sanitizers' runtime, which otherwise refuses to start.
    if (BuildKind::sanitized)
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    DesktopSession::startsOnItsOwn(m_process);
}

AppRun::~AppRun()
{
    if (m_process.state() != QProcess::NotRunning)
        kill();
    judgeSanitizerReport();
    judgeLibraryTeardown();
    const QByteArray stallLine = judgeStall();
    if (!m_logFile.isEmpty()) {
        QFile file(m_logFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(output() + stallLine);
    }
}

namespace {

// Printed each time it grows and once more at exit, so a killed run has told it too:
// "longest GUI-thread stall: 12.3 ms (and 4.5 ms waiting for a processor); meanwhile
// the X server ran ...".
struct ToldStall {
    double stallMs;
    double waitingMs;
    QString meanwhile;
};

std::optional<ToldStall> longestToldStall(const QByteArray &output)
{
    static const QRegularExpression line(QStringLiteral("longest GUI-thread stall: ([0-9.]+) ms(?: \\(and ([0-9.]+) ms "
                                                        "waiting for a processor\\))?(?:; meanwhile ([^\n]*))?"));
    std::optional<ToldStall> longest;
    for (auto it = line.globalMatch(QString::fromUtf8(output)); it.hasNext();) {
        const QRegularExpressionMatch told = it.next();
        const double ms = told.captured(1).toDouble();
        if (!longest || ms > longest->stallMs)
            longest = ToldStall{ms, told.captured(2).toDouble(), told.captured(3)};
    }
    return longest;
}

} // namespace

std::optional<double> AppRun::longestStallMs()
{
    const auto told = longestToldStall(output());
    return told ? std::optional<double>(told->stallMs) : std::nullopt;
}

double AppRun::longestStallWaitingMs()
{
    const auto told = longestToldStall(output());
    return told ? told->waitingMs : 0;
}

QString AppRun::lookAtTheMachine()
{
    // "some avg10=12.34 ...": the share of the last ten seconds in which at least
    // one task waited for a processor, in percent.
    static const QRegularExpression pressure(QStringLiteral("^some avg10=([0-9.]+)"));
    QFile cpuPressure(QStringLiteral("/proc/pressure/cpu"));
    QFile loadAverage(QStringLiteral("/proc/loadavg"));
    if (cpuPressure.open(QIODevice::ReadOnly)) {
        const QRegularExpressionMatch some = pressure.match(QString::fromLatin1(cpuPressure.readLine()));
        if (some.hasMatch()) {
            m_worstShortage = std::max(m_worstShortage, some.captured(1).toDouble() / 100);
            return QStringLiteral("tasks waited for a processor up to %1% of the time").arg(qRound(m_worstShortage * 100));
        }
    } else if (loadAverage.open(QIODevice::ReadOnly)) {
        m_worstShortage = std::max(m_worstShortage,
                                   loadAverage.readAll().split(' ').value(0).toDouble() / QThread::idealThreadCount());
        return QStringLiteral("load up to %1 a core").arg(m_worstShortage, 0, 'f', 2);
    }
    return QStringLiteral("how busy the machine is cannot be read");
}

QString AppRun::describeTheMachine()
{
    return lookAtTheMachine()
        + (DesktopSession::programsScheduledApart()
               ? QStringLiteral("; the desktop's programs scheduled apart from it")
               : QStringLiteral("; the desktop's programs share the processors with it"));
}

void AppRun::judgeSanitizerReport()
{
    if (!BuildKind::sanitized)
        return;
    // From the report's first line to its summary, which ends it.
    static const QRegularExpression report(
        QStringLiteral("^[^\\n]*(?:ERROR: (?:Address|Leak)Sanitizer|runtime error:).*?(?:^SUMMARY:[^\\n]*|\\z)"),
        QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch found = report.match(QString::fromUtf8(output()));
    if (!found.hasMatch())
        return;
    const QString told = QStringLiteral("journey: the application's sanitizer report:\n") + found.captured();
    qInfo("%s", qPrintable(told));
    if (!QTest::currentTestFailed())
        QTest::qFail(qPrintable(told), __FILE__, __LINE__);
}

bool AppRun::ranLibraryTeardown()
{
    return m_pid > 0
        && output().contains(QByteArray("library destructors ran at the end of process ") + QByteArray::number(m_pid)
                             + '\n');
}

void AppRun::judgeLibraryTeardown()
{
    if (!ranLibraryTeardown())
        return;
    const QString told = QStringLiteral("journey: the application ended through the libraries' destructors, where Qt "
                                        "Multimedia's sound-server teardown races its own thread and may abort");
    qInfo("%s", qPrintable(told));
    if (!QTest::currentTestFailed())
        QTest::qFail(qPrintable(told), __FILE__, __LINE__);
}

QByteArray AppRun::judgeStall()
{
    const std::optional<double> stall = longestStallMs();
    const QString machine = describeTheMachine();
    QString verdict;
    bool failed = false;
    if (stall) {
        verdict = QStringLiteral("journey: longest GUI-thread stall of this run: %1 ms, limit %2 ms "
                                 "(%3 ms waiting for a processor, its own or the X server's, left out; machine: %4)")
                      .arg(*stall, 0, 'f', 1)
                      .arg(stallLimitMs)
                      .arg(longestStallWaitingMs(), 0, 'f', 1)
                      .arg(machine);
        if (const auto told = longestToldStall(output()))
            if (!told->meanwhile.isEmpty())
                verdict += QStringLiteral("; meanwhile ") + told->meanwhile;
        // The limit is the ordinary build's: instrumented code runs several times slower.
        if (BuildKind::sanitized)
            verdict += QStringLiteral("; the limit is not judged in a sanitizer build");
        failed = !BuildKind::sanitized && *stall > stallLimitMs;
        if (failed) {
            // Where the thread stood during the longest stall it traced.
            static const QRegularExpression where(QStringLiteral("longest GUI-thread stall \\(([0-9.]+) ms\\), (.*)"));
            QList<std::pair<double, QString>> traced;
            for (auto it = where.globalMatch(QString::fromUtf8(output())); it.hasNext();) {
                const QRegularExpressionMatch line = it.next();
                traced.append({line.captured(1).toDouble(), line.captured(2)});
            }
            double longestTraced = 0;
            for (const auto &[ms, stack] : std::as_const(traced))
                longestTraced = std::max(longestTraced, ms);
            for (const auto &[ms, stack] : std::as_const(traced)) {
                if (ms == longestTraced)
                    verdict += QStringLiteral("\n  stack %1").arg(resolveOwnFrames(stack));
            }
        }
    } else if (m_windowSeen || (m_process.exitStatus() == QProcess::NormalExit && output().contains("Store: "))) {
        // The figure is told from the moment the window shows: a killed run that
        // showed its window has told it too.
        verdict = QStringLiteral("journey: the run %1 without telling its longest GUI-thread stall")
                      .arg(m_windowSeen ? QStringLiteral("showed its window and ended") : QStringLiteral("ended"));
        failed = true;
    } else {
        verdict = QStringLiteral(
            "journey: no GUI-thread stall figure (the window never showed, or the run was killed first)");
    }
    qInfo("%s", qPrintable(verdict));
    if (failed && !QTest::currentTestFailed())
        QTest::qFail(qPrintable(verdict), __FILE__, __LINE__);
    return verdict.toUtf8() + '\n';
}

bool AppRun::launch(int timeoutMs)
{
    lookAtTheMachine();
    m_process.start(QStringLiteral(QUILLOVANE_BINARY), {});
    const bool started = m_process.waitForStarted(timeoutMs);
    m_pid = started ? m_process.processId() : 0;
    return started;
}

QByteArray AppRun::output()
{
    // Every wait on the application passes here: the machine is looked at all through the run.
    lookAtTheMachine();
    m_output += m_process.readAll();
    return m_output;
}

bool AppRun::waitForOutput(const QByteArray &text, int timeoutMs)
{
    return waitFor([&] { return output().contains(text); }, timeoutMs);
}

void AppRun::lookForItsWindow()
{
    if (m_windowSeen || m_process.state() != QProcess::Running)
        return;
    m_windowSeen = !m_desktop
                        .run(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                              QString::number(m_process.processId())})
                        .isEmpty();
}

bool AppRun::terminate(int timeoutMs)
{
    lookForItsWindow();
    m_process.terminate();
    if (!waitForExit(timeoutMs))
        return false;
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

void AppRun::kill()
{
    lookForItsWindow();
    m_process.kill();
    if (!m_process.waitForFinished(10000) && m_process.state() != QProcess::NotRunning)
        qWarning("journey: the run was sent SIGKILL and had not ended 10 s later: %s", qPrintable(whereItStands()));
    output();
}

QString AppRun::whereItStands() const
{
    if (m_process.state() == QProcess::NotRunning)
        return QStringLiteral("ended");
    const QString tasks = QStringLiteral("/proc/%1/task").arg(m_process.processId());
    QStringList threads;
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto read = [&](const QString &file) {
            QFile f(tasks + QLatin1Char('/') + tid + QLatin1Char('/') + file);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
        };
        // "pid (name) state ...": the name may hold spaces and brackets.
        const QString stat = read(QStringLiteral("stat"));
        const qsizetype nameEnd = stat.lastIndexOf(QLatin1Char(')'));
        const QString state = nameEnd > 0 ? stat.mid(nameEnd + 2, 1) : QStringLiteral("?");
        // Whether a thread that stands still ran all along or was never given a
        // processor: its running and its waiting for one so far.
        const QStringList sched = read(QStringLiteral("schedstat")).split(QLatin1Char(' '));
        threads << QStringLiteral("%1 %2 %3 in %4, ran %5 ms and waited %6 ms for a processor")
                       .arg(tid, read(QStringLiteral("comm")), state, read(QStringLiteral("wchan")))
                       .arg(sched.value(0).toDouble() / 1e6, 0, 'f', 1)
                       .arg(sched.value(1).toDouble() / 1e6, 0, 'f', 1);
    }
    return QStringLiteral("threads: ") + threads.join(QStringLiteral("; "));
}

QString AppRun::lockWord(const QString &home)
{
    QFile lock(home + QStringLiteral("/data/Quillovane/instance.lock"));
    return lock.open(QIODevice::ReadOnly) ? QString::fromUtf8(lock.readAll()) : QString();
}

bool AppRun::waitForExit(int timeoutMs)
{
    const bool done = waitFor([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    output();
    return done;
}
