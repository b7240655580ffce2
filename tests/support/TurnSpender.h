#pragma once

#include "model/TurnBudget.h"

#include <QCoreApplication>
#include <QTimer>

// Another slice of long work that takes every turn's whole time, as the first
// of the slices due in a turn would. Started before a worker's own timer, its
// zero timer stays ahead of it in every turn (timers due together fire in the
// order they fell due): a worker that keeps to the turn's shared time then
// waits while it runs, and one with a limit of its own goes on beside it.
class TurnSpender
{
public:
    // Takes `spentNs` of every turn's time: the whole of it by default.
    explicit TurnSpender(qint64 spentNs = TurnBudget::perTurnNs)
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this, spentNs] {
            ++m_turns;
            while (TurnBudget::leftNs() > TurnBudget::perTurnNs - spentNs) {}
        });
        m_timer.start();
    }

    void stop() { m_timer.stop(); }
    // Turns of the event loop whose time it took.
    int turns() const { return m_turns; }

    // `count` turns of the event loop, each one through it once.
    static void turn(int count)
    {
        for (int i = 0; i < count; ++i)
            QCoreApplication::processEvents();
    }

private:
    QTimer m_timer;
    int m_turns = 0;
};
