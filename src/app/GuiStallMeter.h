#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Measures how long the thread it lives on stops turning its event loop: a 1 ms
// timer ticks on that thread, and the longest gap between two ticks is the longest
// time anything there kept the loop from running. A synchronous handler shows up
// as one long gap; timing a call after it has returned would show nothing.
class GuiStallMeter : public QObject
{
    Q_OBJECT

public:
    explicit GuiStallMeter(QObject *parent = nullptr);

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

signals:
    // The longest stall passed a further whole millisecond: a process that is
    // killed has still told its longest stall up to then.
    void longestStallGrew(double stallMs);

private:
    void tick();

    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longestNs = 0;
    qint64 m_reportedMs = 0;
};
