#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A desktop of a program's own, apart from the one it runs on: an X server
// (Xvfb), a session bus, a window manager (openbox) and a system tray (trayer),
// each started on its own, in that order. The real-window tests build on it,
// and so does the benchmark that launches the application on an X server.
class XDesktop
{
public:
    explicit XDesktop(QSize screenSize);
    ~XDesktop();

    // Each step is empty when it came up, else says why it could not.
    QString startServer();
    QString startBus();
    // Dialogs get their frames, placement and focus from it, as on a person's
    // desktop; it must be up before any window maps.
    QString startWindowManager();
    QString startTray();
    // Ends the tray alone, as a panel restart does.
    void stopTray();
    // Ends the tray, the window manager, the session bus and the server.
    void stop();

    // ":N"
    QString display() const { return QLatin1Char(':') + m_display; }
    QString busAddress() const { return m_busAddress; }
    qint64 busPid() const { return m_bus.processId(); }
    QSize screenSize() const { return m_screenSize; }
    QProcess &server() { return m_xvfb; }

    // The environment of a program started on this desktop, with its own home,
    // runtime, data, configuration and cache folders under `home`. Without a
    // session bus started, the address names one that is not there, so that
    // nothing reaches the bus of the desktop the program runs on, nor starts one.
    QProcessEnvironment environment(const QString &home) const;
    // Runs a desktop tool on this desktop and returns its standard output, trimmed.
    QString run(const QString &tool, const QStringList &arguments, int timeoutMs = 15000) const;
    // The same in a given environment (empty output when it did not finish in time).
    static QString run(const QProcessEnvironment &environment, const QString &tool, const QStringList &arguments,
                       int timeoutMs);

    // A tool as PATH finds it (empty when it does not).
    static QString tool(const QString &name);
    // Starts `process` in a session of its own. Where the kernel groups each
    // session's tasks for scheduling (autogroup), the program then gets its share
    // of the processors apart from the busy work beside it (other test programs, a
    // build), as a desktop runs its display server and each application in a
    // scope of their own. An X client starved while it holds the server would
    // stall every window. It ends when the program that started it does, however
    // that program ends.
    static void startsOnItsOwn(QProcess &process);

private:
    QSize m_screenSize;
    QTemporaryDir m_root;
    QString m_display;
    QString m_busAddress;
    QProcess m_xvfb;
    QProcess m_bus;
    QProcess m_windowManager;
    QProcess m_trayer;
};
