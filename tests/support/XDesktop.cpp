#include "XDesktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <functional>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// A window manager and a tray come up in well under a second on an idle machine;
// a machine busy building gets much longer before the desktop counts as missing.
constexpr int desktopUpMs = 30000;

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

// For a report on a program that did not answer: its scheduling state and the
// kernel function it sleeps in.
QString whereItWaits(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QStringLiteral("gone");
    const QByteArray fields = stat.readAll();
    const QByteArray state = fields.mid(fields.lastIndexOf(')') + 2, 1);
    const QByteArray in = wchan.open(QIODevice::ReadOnly) ? wchan.readAll() : QByteArray("?");
    return QStringLiteral("in state %1, waiting in %2").arg(QString::fromLatin1(state), QString::fromLatin1(in));
}

QString missing(const char *tool)
{
    return QStringLiteral("%1 is not installed or not on PATH (scripts/deps.sh installs it)").arg(QLatin1String(tool));
}

} // namespace

XDesktop::XDesktop(QSize screenSize)
    : m_screenSize(screenSize)
{
}

XDesktop::~XDesktop()
{
    stop();
}

QString XDesktop::tool(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

void XDesktop::startsOnItsOwn(QProcess &process)
{
    process.setChildProcessModifier([] {
        ::setsid();
        // A test ended by a signal or a time-out runs no destructor: its desktop
        // ends with it rather than spinning beside the tests that follow.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
}

QString XDesktop::startServer()
{
    if (tool(QStringLiteral("Xvfb")).isEmpty())
        return missing("Xvfb");
    if (!m_root.isValid())
        return QStringLiteral("no temporary folder");
    // The server writes its display number once it listens.
    startsOnItsOwn(m_xvfb);
    m_xvfb.start(tool(QStringLiteral("Xvfb")),
                 {"-displayfd", "1", "-screen", "0",
                  QStringLiteral("%1x%2x24").arg(m_screenSize.width()).arg(m_screenSize.height()), "-nolisten", "tcp",
                  // A desktop's server outlives its clients: without this, the last
                  // one to leave resets it, and a test's next client finds it starting over.
                  "-noreset"});
    if (!m_xvfb.waitForStarted(10000))
        return QStringLiteral("Xvfb could not start");
    waitFor(
        [&] {
            m_xvfb.waitForReadyRead(50);
            m_display = QString::fromLatin1(m_xvfb.readAllStandardOutput()).trimmed();
            return !m_display.isEmpty();
        },
        10000);
    if (m_display.isEmpty())
        return QStringLiteral("Xvfb did not come up: ") + QString::fromLocal8Bit(m_xvfb.readAllStandardError());
    return {};
}

QString XDesktop::startBus()
{
    if (tool(QStringLiteral("dbus-daemon")).isEmpty())
        return missing("dbus-daemon");
    // In the foreground, as a child of the test: a bus that forked away would
    // outlive a test ended by a signal, as nothing would end it.
    startsOnItsOwn(m_bus);
    m_bus.start(tool(QStringLiteral("dbus-daemon")), {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    if (!m_bus.waitForStarted(10000))
        return QStringLiteral("the session bus could not start");
    waitFor(
        [&] {
            m_bus.waitForReadyRead(50);
            if (m_bus.canReadLine())
                m_busAddress = QString::fromLatin1(m_bus.readLine()).trimmed();
            return !m_busAddress.isEmpty() || m_bus.state() == QProcess::NotRunning;
        },
        10000);
    if (m_busAddress.isEmpty())
        return QStringLiteral("the session bus did not come up: ") + QString::fromLocal8Bit(m_bus.readAllStandardError());
    return {};
}

QString XDesktop::startWindowManager()
{
    for (const char *needed : {"openbox", "xprop"}) {
        if (tool(QLatin1String(needed)).isEmpty())
            return missing(needed);
    }
    m_windowManager.setProcessEnvironment(environment(m_root.filePath(QStringLiteral("desktop"))));
    startsOnItsOwn(m_windowManager);
    QString supportingCheck;
    bool managed = false;
    // Up once its own start-up command has run. The root window names the
    // manager early in its start, before it has taken the windows already there:
    // a tray's panel mapped in between stayed unmapped and unmanaged in 3 of 36
    // starts beside busy cores.
    // On a loaded machine openbox now and then gives up before it manages the
    // screen, silently and with status 1; a second start then comes up as usual.
    const QString ready = m_root.filePath(QStringLiteral("window-manager-ready"));
    for (int attempt = 0; attempt < 3 && !managed; ++attempt) {
        QFile::remove(ready);
        m_windowManager.start(
            tool(QStringLiteral("openbox")),
            {"--sm-disable", "--startup", QStringLiteral("%1 '%2'").arg(tool(QStringLiteral("touch")), ready)});
        if (!m_windowManager.waitForStarted(10000))
            return QStringLiteral("openbox could not start");
        managed = waitFor(
            [&] {
                if (m_windowManager.state() != QProcess::Running)
                    return true;
                if (!QFile::exists(ready))
                    return false;
                supportingCheck = run(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
                return supportingCheck.contains("window id");
            },
            desktopUpMs);
        managed = managed && m_windowManager.state() == QProcess::Running && supportingCheck.contains("window id");
        if (!managed && m_windowManager.state() == QProcess::Running)
            break;
        if (!managed)
            qWarning("openbox ended with %d before it managed the screen; starting it again", m_windowManager.exitCode());
    }
    if (!managed)
        return QStringLiteral("openbox did not come up (openbox %1; X server %2; the root window said \"%3\"): %4")
            .arg(m_windowManager.state() == QProcess::Running
                     ? whereItWaits(m_windowManager.processId())
                     : QStringLiteral("ended with %1").arg(m_windowManager.exitCode()),
                 whereItWaits(m_xvfb.processId()), supportingCheck,
                 QString::fromLocal8Bit(m_windowManager.readAllStandardError()));
    return {};
}

QString XDesktop::startTray()
{
    for (const char *needed : {"trayer", "xdotool"}) {
        if (tool(QLatin1String(needed)).isEmpty())
            return missing(needed);
    }
    // A dock: the window manager leaves it unframed where it asks to stand.
    m_trayer.setProcessEnvironment(environment(m_root.filePath(QStringLiteral("desktop"))));
    startsOnItsOwn(m_trayer);
    m_trayer.start(tool(QStringLiteral("trayer")),
                   {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32", "--SetDockType",
                    "true", "--SetPartialStrut", "false", "--transparent", "false"});
    if (!m_trayer.waitForStarted(10000))
        return QStringLiteral("trayer could not start");
    // Up once its panel shows: an application then docks into a visible tray,
    // as in a person's session.
    if (waitFor(
            [&] {
                return !run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^panel$"}).isEmpty();
            },
            desktopUpMs))
        return {};
    QStringList windows;
    for (const QString &window :
         run(QStringLiteral("xdotool"), {"search", "--classname", "trayer"}).split('\n', Qt::SkipEmptyParts))
        windows << window + QStringLiteral(" \"") + run(QStringLiteral("xdotool"), {"getwindowname", window})
                + QStringLiteral("\" ")
                + run(QStringLiteral("xwininfo"), {"-id", window})
                      .section(QStringLiteral("Map State: "), 1, 1)
                      .section('\n', 0, 0);
    return QStringLiteral("trayer's panel did not show (trayer %1; its windows: %2; the window manager lists: %3): %4")
        .arg(m_trayer.state() == QProcess::Running ? whereItWaits(m_trayer.processId())
                                                   : QStringLiteral("ended with %1").arg(m_trayer.exitCode()),
             windows.isEmpty() ? QStringLiteral("none") : windows.join(QStringLiteral(", ")),
             run(QStringLiteral("xprop"), {"-root", "_NET_CLIENT_LIST"}),
             QString::fromLocal8Bit(m_trayer.readAllStandardError()));
}

void XDesktop::stopTray()
{
    if (m_trayer.state() != QProcess::NotRunning) {
        m_trayer.terminate();
        if (!m_trayer.waitForFinished(5000))
            m_trayer.kill();
        m_trayer.waitForFinished(2000);
    }
}

void XDesktop::stop()
{
    for (QProcess *process : {&m_trayer, &m_windowManager, &m_bus, &m_xvfb}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(2000);
        }
    }
}

QProcessEnvironment XDesktop::environment(const QString &home) const
{
    for (const char *folder : {"runtime", "data", "config", "cache"})
        QDir().mkpath(home + QLatin1Char('/') + QLatin1String(folder));
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display());
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               m_busAddress.isEmpty() ? QStringLiteral("unix:path=") + m_root.filePath(QStringLiteral("no-bus"))
                                      : m_busAddress);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

QString XDesktop::run(const QString &name, const QStringList &arguments, int timeoutMs) const
{
    return run(environment(m_root.filePath(QStringLiteral("desktop"))), name, arguments, timeoutMs);
}

QString XDesktop::run(const QProcessEnvironment &environment, const QString &name, const QStringList &arguments,
                      int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    startsOnItsOwn(process);
    process.start(tool(name).isEmpty() ? name : tool(name), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
