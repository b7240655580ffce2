#include "model/TurnBudget.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>

namespace {

struct Turn {
    QPointer<QAbstractEventDispatcher> dispatcher;
    // Grows at every end of a turn; the clock runs for the turn numbered `timed`.
    quint64 ended = 0;
    quint64 timed = ~quint64(0);
    QElapsedTimer clock;
};

// Per thread: each thread's event loop turns on its own.
Turn &thisThreadsTurn()
{
    thread_local Turn turn;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && turn.dispatcher != dispatcher) {
        turn.dispatcher = dispatcher;
        const auto end = [t = &turn] { ++t->ended; };
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, end);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, end);
        ++turn.ended;
    }
    return turn;
}

} // namespace

qint64 TurnBudget::leftNs()
{
    Turn &turn = thisThreadsTurn();
    if (turn.timed != turn.ended) {
        turn.timed = turn.ended;
        turn.clock.start();
        return perTurnNs;
    }
    return std::max<qint64>(0, perTurnNs - turn.clock.nsecsElapsed());
}
