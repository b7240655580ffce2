#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "XDesktop.h"

#include <memory>
#include <optional>

struct _XDisplay;

// A desktop of the tests' own, as a person has one: an X server (Xvfb) with a
// window manager (openbox) and a system tray (trayer), a session bus with the
// accessibility bus on it, and a sound server whose default microphone is a pipe
// the test plays speech into.
// Nothing of it reaches the desktop the tests run on.
class DesktopSession
{
public:
    DesktopSession();
    ~DesktopSession();

    // Empty when everything came up, else why it could not.
    QString start();
    // Empty when the sound server came up, else why it could not.
    QString startSound();
    void stop();

    // The environment of a program started on this desktop, with its own home and
    // data folders under `home`.
    QProcessEnvironment environment(const QString &home) const;

    // Runs a desktop tool and returns its standard output, trimmed.
    QString run(const QString &tool, const QStringList &arguments, int timeoutMs = 15000) const;
    void key(const QString &keys) const;
    void type(const QString &text) const;
    void clickAt(const QPoint &point) const;

    // Where the widget with this accessible name (and role, if given) is on screen.
    std::optional<QRect> find(const QString &name, const QString &role = QString()) const;
    bool click(const QString &name, const QString &role = QString()) const;
    // Every showing widget with this accessible name (and role), in the order of the widget tree.
    QList<QRect> findAll(const QString &name, const QString &role = QString()) const;
    // Where a showing widget whose accessible name holds `text` is.
    std::optional<QRect> findContaining(const QString &text) const;
    // Every such widget, in the order of the widget tree.
    QList<QRect> findAllContaining(const QString &text) const;
    // Waits (by the clock) until such a widget shows.
    bool waitUntilShown(const QString &text, int timeoutMs = 30000) const;
    // Waits for the first visible window whose title matches and gives it the
    // keyboard. The window manager gives it to a window that opens; this hands it
    // to one that did not just open, such as the tray's panel, which has no frame
    // to click.
    bool focusWindow(const QString &namePattern) const;
    // Waits until the application's window titled `title` is (or is no longer) its
    // active window, as the application itself sees it. Qt tells a lost focus some
    // 400 ms after the X server moved it (the focus might only be passing between
    // its own windows); a key pressed before then still finds the application focused.
    bool waitUntilActive(const QString &title, bool active, int timeoutMs = 10000) const;
    // What the accessibility bus shows, for a failure's report.
    QString dumpAccessibles() const;

    // The tray's window geometry (the application's icon is the only one in it).
    std::optional<QRect> trayGeometry() const;
    QStringList visibleWindows(const QString &namePattern) const;
    // Where the first visible window whose title matches stands on screen.
    std::optional<QRect> windowGeometry(const QString &namePattern) const;
    // The whole screen, saved as an image file.
    void screenshot(const QString &path) const;
    static constexpr QSize screenSize{1280, 800};
    // What the screen shows in `area` now (a null image when it could not be taken).
    QImage grab(const QRect &area) const;

    // Plays raw 16 kHz mono 16-bit samples into the microphone pipe.
    bool playIntoMicrophone(const QByteArray &pcm) const;
    // Speech from espeak-ng as 16 kHz mono 16-bit samples.
    QByteArray speech(const QString &text) const;

    // A tool as PATH finds it (empty when it does not): a tool missing there is
    // missing, even if a system folder holds it.
    static QString tool(const QString &name);
    // One of the desktop's own helpers, which are not meant to be on PATH (such
    // as the accessibility bus launcher): PATH first, then the system folders.
    static QString desktopHelper(const QString &name);
    // The first python3 that has the accessibility bindings; empty when none has.
    static QString accessibilityPython();

    // Starts `process` in a session of its own. Where the kernel groups each
    // session's tasks for scheduling (autogroup), the program then gets its share
    // of the processors apart from the busy work beside it (other test programs, a
    // build), as a desktop runs its display server and each application in a
    // scope of their own. The test's own tools, such as xdotool, start so too:
    // an X client starved while it holds the server would stall every window.
    static void startsOnItsOwn(QProcess &process);
    // Whether the kernel schedules each session as a group of its own.
    static bool programsScheduledApart();

private:
    static QStringList systemFolders();
    // The places accessible.py printed, one "x y width height" a line.
    static QList<QRect> places(const QString &lines);

    QTemporaryDir m_root;
    QString m_python;
    XDesktop m_desktop{screenSize};
    QProcess m_accessibilityBus;
    QString m_pulseRuntime;
    QString m_micPipe;
    QProcess m_sound;
    QString m_scriptDir;
    // The test's own connection to the server, for reading the screen.
    mutable _XDisplay *m_screenReader = nullptr;
};

// One run of the real application on a desktop, with its console output kept.
// The application tells the longest time its window could not answer, less the
// time its GUI thread was ready but waited for a processor or was blocked on an X
// server that waited for one, and where the thread stood during it. A run whose
// window stalled longer than `stallLimitMs` fails the journey it belongs to, on
// any machine (in the ordinary build; a sanitizer build tells the figure without
// judging it): a frame a person waits a quarter of a second for is felt. How
// short of processors the machine was, and what the X server and the
// application's other threads did during the stall, are told beside the figure
// for the reader; they change the verdict no further.
class AppRun
{
public:
    static constexpr double stallLimitMs = 250;

    // The run's console and its longest stall go to `logFile` (when given) once the
    // run is over, whether the journey passed or not.
    AppRun(const DesktopSession &desktop, const QString &home, const QString &logFile = QString());
    ~AppRun();

    bool launch(int timeoutMs = 10000);
    // True once the output holds `text` (waits up to timeoutMs).
    bool waitForOutput(const QByteArray &text, int timeoutMs = 20000);
    QByteArray output();
    // Ends the run as the desktop's logout would (SIGTERM); true when it left with 0.
    bool terminate(int timeoutMs = 20000);
    void kill();
    bool waitForExit(int timeoutMs = 20000);
    QProcess &process() { return m_process; }
    // For a run that does not do what it should in time: each of its threads,
    // with its state, what it waits in, and its running and waiting for a
    // processor so far, as the kernel tells them.
    QString whereItStands() const;
    // What the instance holding the home's lock last wrote of its state
    // ("starting", "listening", "quitting"): "quitting" once its event loop is over.
    static QString lockWord(const QString &home);
    // The longest GUI-thread stall the run told so far; none before its window showed.
    std::optional<double> longestStallMs();
    // The waiting for a processor the application left out of that figure.
    double longestStallWaitingMs();
    // Whether the run ended through the libraries' destructors, which the
    // application leaves out: Qt Multimedia's sound-server teardown among them
    // races its own thread. Every run fails its journey when it did.
    bool ranLibraryTeardown();

private:
    // The stall figure's line for the log; fails the running journey when the
    // window stalled too long or a run that showed its window told nothing.
    QByteArray judgeStall();
    // Looked at before the run is ended, while its windows can still be seen.
    void lookForItsWindow();
    // Fails the running journey when the application made a sanitizer report.
    void judgeSanitizerReport();
    // Fails the running journey when the run ended through the libraries' destructors.
    void judgeLibraryTeardown();
    // Looks at how short of processors the machine is now; tells the worst look so far.
    QString lookAtTheMachine();
    // That look, and whether the desktop's programs are scheduled apart from the rest.
    QString describeTheMachine();

    const DesktopSession &m_desktop;
    QProcess m_process;
    // A window of the run was seen on the screen: it must have told a stall figure.
    bool m_windowSeen = false;
    // The worst look: the share of time tasks waited for a processor (or load a core).
    double m_worstShortage = 0;
    QByteArray m_output;
    QString m_logFile;
    qint64 m_pid = 0; // kept past the end of the run
};
