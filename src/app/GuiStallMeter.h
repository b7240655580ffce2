#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ProcessorPauses;
class ProcessorWaitWatcher;
class StallStackSampler;

// Measures how long the thread it lives on stops turning its event loop: a 1 ms
// timer ticks on that thread, and the longest gap between two ticks is the longest
// time anything there kept the loop from running. A synchronous handler shows up
// as one long gap; timing a call after it has returned would show nothing.
//
// A gap's figure leaves out the time the thread was ready to run but waited for a
// processor that other processes had, and on a virtual machine the time the host
// took the processor away to run other guests, and the time it was blocked on an
// X server that was itself kept waiting for one, or held by a window manager that
// was (ProcessorWaitWatcher), and the running it was charged while the host had
// stopped its processor (ProcessorPauses). All say how
// busy the machine is, not how the application behaves: a figure judged against a
// fixed limit then means the same on a quiet machine and on one where every core
// is taken. Waiting behind the application's own threads stays in the figure.
class GuiStallMeter : public QObject
{
    Q_OBJECT

public:
    explicit GuiStallMeter(QObject *parent = nullptr);
    ~GuiStallMeter() override;

    // Before start: a stall that lasts longer than `after` is also told with where
    // the thread was meanwhile (its stack every `after`).
    void traceStallsLongerThan(std::chrono::milliseconds after);
    // For tests: runs at each turn between the two readings that close a gap (the
    // waiting left out of it, and its length), where the kernel may take the
    // processor away for any time.
    void setBetweenReadings(std::function<void()> pause) { m_betweenReadings = std::move(pause); }
    // Before start, for tests: runs on each processor's sleeper as it wakes, where
    // time spent looks to it like its processor stopped (ProcessorPauses).
    void setOnSleeperWaking(std::function<void(int processor)> woken);

    void start();
    void stop();
    // Forgets the gaps seen so far; the meter keeps running if it was.
    void reset();
    bool isRunning() const { return m_ticker.isActive(); }

    // Time the thread spent between two turns on no part of what is measured (a
    // benchmark reading the screen to see whether its action shows): left out of
    // the gap open now, as waiting for a processor is.
    void leaveOut(std::chrono::nanoseconds spent);

    // The longest gap between two ticks so far, counting the gap still open now,
    // less the tick interval itself and less the waiting behind other processes in
    // it (the host's taking included).
    double longestStallMs() const;
    // The waiting behind other processes left out of that gap.
    double longestStallWaitingMs() const;
    // What the threads the GUI thread may have waited on did during the longest
    // stall that has ended: the X server's main thread ran and waited for a
    // processor (-1 where the server is not known, as offscreen), the window
    // manager's likewise, and the process's other threads waited for one,
    // summed; and how long the GUI
    // thread itself slept or blocked (-1 where not told), which bounds how long it
    // can have waited on any of them. Told beside the figure, never taken off it:
    // which of them the GUI thread waited on, and for how much of their time, is
    // not known.
    struct Meanwhile {
        double serverRunningMs = -1;
        double serverWaitingMs = -1;
        qint64 serverDiskFaults = -1;
        // The window manager's main thread, the same way (-1 where not known).
        double managerRunningMs = -1;
        double managerWaitingMs = -1;
        double othersWaitingMs = 0;
        double sleptMs = -1;
        // The running the GUI thread was charged while the host had its processor
        // stopped: left out of the figure with the waiting.
        double stoppedMs = 0;
    };
    std::optional<Meanwhile> longestStallMeanwhile() const;
    // The line the application prints: reportLine() with what happened meanwhile.
    QString report() const;
    // False where the kernel does not tell the waiting: figures then include it.
    bool leavesOutProcessorWaiting() const { return m_leavesOutWaiting; }

    // The environment value that asks the application to print its longest stall
    // at exit, and the line it prints ("longest GUI-thread stall: 12.3 ms (and 4.5 ms
    // waiting for a processor)"), which report() follows with what happened meanwhile. Unset, empty, "0", "false", "no" or "off" ask for none.
    static constexpr const char *reportVariable = "QUILLOVANE_REPORT_GUI_STALL";
    static bool reportAsked();
    static QString reportLine(double stallMs, double waitingMs = 0);
    // "longest GUI-thread stall (340.2 ms), at 100 ms: innermost < caller < ...".
    static QString whereLine(double stallMs, const QString &stack);

signals:
    // The longest stall passed a further whole millisecond: a process that is
    // killed has still told its longest stall up to then. `waitingMs`: the waiting
    // for a processor left out of it.
    void longestStallGrew(double stallMs, double waitingMs);
    // A traced stall ended as the longest so far: one stack per sample, innermost
    // frame first, each led by how far into the stall it was taken.
    void longestStallTraced(double stallMs, const QStringList &stacks);

private:
    void tick();
    // The gap open now, less what is left out of it.
    qint64 openGapNs() const;

    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longestNs = 0;
    qint64 m_leftOutNs = 0;
    qint64 m_longestWaitingNs = 0;
    std::optional<Meanwhile> m_longestMeanwhile;
    qint64 m_reportedMs = 0;
    bool m_leavesOutWaiting = false;
    std::unique_ptr<ProcessorPauses> m_pauses;
    std::unique_ptr<ProcessorWaitWatcher> m_processorWait;
    std::unique_ptr<StallStackSampler> m_sampler;
    std::function<void()> m_betweenReadings;
};
