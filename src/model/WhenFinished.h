#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <memory>
#include <type_traits>
#include <utility>

// Runs `done` with a future's result on `context`'s thread once the future has
// finished, unless `context` is gone by then or the future was cancelled or
// brought no result; a `done` that takes the future itself is given it however
// the future ended. Call it on `context`'s thread. The answer finishes once
// `done` has run, and is cancelled when it does not: whoever started the work
// can wait for its end here as well.
//
// Qt 6.4's QFuture::then can run a continuation twice when it is attached just
// as the work finishes on another thread, and the second run starts a promise
// already moved out: a crash, seen about once in fifty drags of the timeline.
// A watcher hears the finish through the event loop exactly once.
template <typename T, typename Done>
QFuture<void> whenFinished(const QFuture<T> &future, QObject *context, Done &&done)
{
    // Dropped unfinished with `done` when it never runs: the answer is then cancelled.
    auto ran = std::make_shared<QPromise<void>>();
    ran->start();
    QFuture<void> answer = ran->future();
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, ran, done = std::forward<Done>(done)]() mutable {
                         watcher->deleteLater();
                         QFuture<T> finished = watcher->future();
                         if constexpr (std::is_invocable_v<Done &, QFuture<T>>) {
                             done(std::move(finished));
                         } else if (!finished.isCanceled()) {
                             if constexpr (std::is_void_v<T>) {
                                 done();
                             } else {
                                 if (finished.resultCount() > 0)
                                     done(finished.result());
                                 else
                                     ran->future().cancel();
                             }
                         } else {
                             ran->future().cancel();
                         }
                         ran->finish();
                     });
    watcher->setFuture(future);
    return answer;
}

namespace WhenFinishedDetail {

template <typename T>
struct Answered {
    using type = T;
    static constexpr bool future = false;
};
template <typename T>
struct Answered<QFuture<T>> {
    using type = T;
    static constexpr bool future = true;
};

template <typename T, typename Done>
auto call(Done &done, QFuture<T> finished)
{
    if constexpr (std::is_invocable_v<Done &, QFuture<T>>)
        return done(std::move(finished));
    else if constexpr (std::is_void_v<T>)
        return done();
    else
        return done(finished.result());
}

template <typename T, typename Done>
using Result = decltype(call<T>(std::declval<Done &>(), std::declval<QFuture<T>>()));

// Whether the future ended with nothing to hand on.
template <typename T>
bool endedEmpty(const QFuture<T> &finished)
{
    if constexpr (std::is_void_v<T>)
        return finished.isCanceled();
    else
        return finished.isCanceled() || finished.resultCount() == 0;
}

template <typename T>
void settle(QPromise<T> &promise, const QFuture<T> &finished)
{
    if (endedEmpty(finished)) {
        promise.future().cancel();
    } else {
        if constexpr (!std::is_void_v<T>)
            promise.addResult(finished.result());
    }
    promise.finish();
}

} // namespace WhenFinishedDetail

// The same, where what `done` makes of the result is handed on: answers it as
// a future, which finishes once `done` has run. When `done` answers a future,
// its result is the answer, once it is in. The answer is cancelled when `done`
// does not run (the context gone, the work cancelled or without a result) or
// the future it answers ends so. Only for a result that goes on to a second
// executor (a download's end queueing work on an engine's thread): the steps
// of one service are one task there, which comes home once through
// whenFinished.
template <typename T, typename Done>
auto answerWhenFinished(const QFuture<T> &future, QObject *context, Done &&done)
{
    using Result = WhenFinishedDetail::Result<T, std::decay_t<Done>>;
    using Answered = WhenFinishedDetail::Answered<Result>;
    using Answer = typename Answered::type;
    // Dropped unfinished with `done` when it never runs: the answer is then cancelled.
    auto promise = std::make_shared<QPromise<Answer>>();
    promise->start();
    QFuture<Answer> answer = promise->future();
    whenFinished(future, context, [promise, context, done = std::forward<Done>(done)](QFuture<T> finished) mutable {
        if constexpr (!std::is_invocable_v<std::decay_t<Done> &, QFuture<T>>) {
            if (WhenFinishedDetail::endedEmpty(finished)) {
                promise->future().cancel();
                promise->finish();
                return;
            }
        }
        if constexpr (Answered::future) {
            whenFinished(WhenFinishedDetail::call<T>(done, std::move(finished)), context,
                         [promise](QFuture<Answer> inner) { WhenFinishedDetail::settle(*promise, inner); });
        } else if constexpr (std::is_void_v<Answer>) {
            WhenFinishedDetail::call<T>(done, std::move(finished));
            promise->finish();
        } else {
            promise->addResult(WhenFinishedDetail::call<T>(done, std::move(finished)));
            promise->finish();
        }
    });
    return answer;
}
