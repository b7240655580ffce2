#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>

class StallStackSampler;

// Measures how long the thread it lives on stops turning its event loop: a 1 ms
// timer ticks on that thread, and the longest gap between two ticks is the longest
// time anything there kept the loop from running. A synchronous handler shows up
// as one long gap; timing a call after it has returned would show nothing.
class GuiStallMeter : public QObject
{
    Q_OBJECT

public:
    explicit GuiStallMeter(QObject *parent = nullptr);
    ~GuiStallMeter() override;

    // Before start: a stall that lasts longer than `after` is also told with where
    // the thread was meanwhile (its stack every `after`).
    void traceStallsLongerThan(std::chrono::milliseconds after);

    void start();
    void stop();
    // Forgets the gaps seen so far; the meter keeps running if it was.
    void reset();
    bool isRunning() const { return m_ticker.isActive(); }

    // The longest gap between two ticks so far, counting the gap still open now,
    // less the tick interval itself.
    double longestStallMs() const;

    // The environment value that asks the application to print its longest stall
    // at exit, and the line it prints ("longest GUI-thread stall: 12.3 ms").
    static constexpr const char *reportVariable = "QUILLOVANE_REPORT_GUI_STALL";
    static QString reportLine(double stallMs);
    // "longest GUI-thread stall (340.2 ms), at 100 ms: innermost < caller < ...".
    static QString whereLine(double stallMs, const QString &stack);

signals:
    // The longest stall passed a further whole millisecond: a process that is
    // killed has still told its longest stall up to then.
    void longestStallGrew(double stallMs);
    // A traced stall ended as the longest so far: one stack per sample, innermost
    // frame first, each led by how far into the stall it was taken.
    void longestStallTraced(double stallMs, const QStringList &stacks);

private:
    void tick();

    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longestNs = 0;
    qint64 m_reportedMs = 0;
    std::unique_ptr<StallStackSampler> m_sampler;
};
