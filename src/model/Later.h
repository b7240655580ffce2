#pragma once

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

// "Later, on this thread": a call queued into the next turn of the event loop
// of `context`'s thread, and dropped when `context` is gone by then. Every
// deferral to the next turn says it this way; a post to another thread's
// object stays a queued invokeMethod.
//
//     Later::call(this, [this] { scrollToNote(id); });
//
// Where work is asked for many times within a turn and must run once (what a
// restarted zero-interval timer did), a Later member coalesces: ask() while a
// call is pending changes nothing, cancel() drops the pending call. A
// repeating one asks again for each turn until cancelled, for work done a
// slice per turn.
class Later
{
public:
    enum class Mode { once, repeating };

    // `call` is a function object, or a member function of `context`'s class.
    template <typename Context, typename Call>
    static void call(Context *context, Call &&call)
    {
        QMetaObject::invokeMethod(context, std::forward<Call>(call), Qt::QueuedConnection);
    }

    // A zero-interval timer underneath: it fires once what the turn already
    // holds has been handled (other posted calls, sockets, input), so that
    // results coming back together are taken together.
    Later(QObject *context, std::function<void()> call, Mode mode = Mode::once)
    {
        m_timer.setSingleShot(mode == Mode::once);
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, context, std::move(call));
    }
    Later(const Later &) = delete;
    Later &operator=(const Later &) = delete;

    // Queues the call; asked again while it is pending, it still runs once.
    void ask() { m_timer.start(); }
    void cancel() { m_timer.stop(); }
    bool isPending() const { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
