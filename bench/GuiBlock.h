#pragma once

#include "app/GuiStallMeter.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <time.h>

// The longest the GUI thread stops turning while a benchmark's action runs,
// reported as `guiBlockMs` next to the action's time. The meter's 1 ms timer
// ticks only between actions' turns, so a synchronous handler counts as the gap
// it leaves; a figure taken after the handler has returned would show nothing.
//
//     GuiBlock block;
//     for (auto _ : state) {
//         block.begin();
//         typeAKey();
//         block.turnUntil([&] { return resultsShown(); });
//         block.end();
//     }
//     block.report(state);
//
// BENCH_TRACE_STALLS_MS in the environment also prints, for each stall longer
// than that which is the longest so far, where the GUI thread was meanwhile.
class GuiBlock
{
public:
    GuiBlock()
    {
        const int traceMs = qEnvironmentVariableIntValue("BENCH_TRACE_STALLS_MS");
        if (traceMs <= 0)
            return;
        m_tracing = true;
        m_meter.traceStallsLongerThan(std::chrono::milliseconds(traceMs));
        QObject::connect(&m_meter, &GuiStallMeter::longestStallTraced, [](double stallMs, const QStringList &stacks) {
            std::fprintf(stderr, "GUI-thread stall of %.1f ms:\n", stallMs);
            for (const QString &stack : stacks)
                std::fprintf(stderr, "  %s\n", qPrintable(stack));
        });
    }

    // Starts the meter right before the action.
    void begin()
    {
        m_meter.reset();
        m_meter.start();
    }

    // Stops the meter and keeps the longest gap of every action so far; the
    // gap still open (a synchronous action that just returned) counts.
    void end()
    {
        m_meter.stop();
        m_longestMs = std::max(m_longestMs, m_meter.longestStallMs());
        if (m_tracing)
            std::fprintf(stderr, "%s\n", qPrintable(m_meter.report()));
    }

    // Turns the event loop until `done()` holds or `timeoutMs` has passed, and
    // says whether it holds. It waits for events rather than sleeping: a sleep
    // on the GUI thread would itself be measured as a block. Between begin() and
    // end() the meter's ticks wake the wait at least every millisecond.
    // What `done()` itself runs (a read of the screen's pixels takes some ms) is
    // the benchmark's looking, not the application's work: it is left out.
    template <typename Done>
    bool turnUntil(Done &&done, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        const auto flags = m_meter.isRunning() ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents;
        const auto looked = [&] {
            const std::chrono::nanoseconds before = threadRunningTime();
            const bool holds = done();
            m_meter.leaveOut(threadRunningTime() - before);
            return holds;
        };
        while (!looked()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QCoreApplication::eventDispatcher()->processEvents(flags);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }

    // Runs one synchronous action under the meter.
    template <typename Action>
    void measure(Action &&action)
    {
        begin();
        action();
        end();
    }

    double longestMs() const { return m_longestMs; }

    void report(benchmark::State &state) const { state.counters["guiBlockMs"] = m_longestMs; }

private:
    // Only the time this thread ran: a wait inside `done()` stays in the figure.
    static std::chrono::nanoseconds threadRunningTime()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }

    GuiStallMeter m_meter;
    double m_longestMs = 0;
    bool m_tracing = false;
};

// Counts a widget's paint events.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
