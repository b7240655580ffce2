#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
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

    Later(QObject *context, std::function<void()> call, Mode mode = Mode::once)
        : m_state(std::make_shared<State>(State{context, std::move(call), mode}))
    {
    }
    ~Later() { cancel(); }
    Later(const Later &) = delete;
    Later &operator=(const Later &) = delete;

    // Queues the call unless it is pending already.
    void ask()
    {
        if (!m_state->pending)
            post(m_state);
    }
    void cancel()
    {
        m_state->pending = false;
        ++m_state->generation;
    }
    bool isPending() const { return m_state->pending; }

private:
    struct State {
        QPointer<QObject> context;
        std::function<void()> call;
        Mode mode;
        bool pending = false;
        quint64 generation = 0;
    };

    static void post(const std::shared_ptr<State> &state)
    {
        state->pending = true;
        if (!state->context)
            return;
        Later::call(state->context.data(), [weak = std::weak_ptr<State>(state), generation = state->generation] {
            const std::shared_ptr<State> state = weak.lock();
            // Cancelled, asked again after a cancel, or its owner gone.
            if (!state || state->generation != generation)
                return;
            state->pending = false;
            // Asked again before the call, so that the call can cancel it.
            if (state->mode == Mode::repeating)
                post(state);
            // A copy: the call may end the owner and this with it.
            const std::function<void()> call = state->call;
            call();
        });
    }

    std::shared_ptr<State> m_state;
};
