#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <type_traits>
#include <utility>

// Runs `done` with a future's result on `context`'s thread once the future has
// finished, unless `context` is gone by then or the future was cancelled or
// brought no result; a `done` that takes the future itself is given it however
// the future ended. Call it on `context`'s thread.
//
// Qt 6.4's QFuture::then can run a continuation twice when it is attached just
// as the work finishes on another thread, and the second run starts a promise
// already moved out: a crash, seen about once in fifty drags of the timeline.
// A watcher hears the finish through the event loop exactly once.
template <typename T, typename Done>
void whenFinished(const QFuture<T> &future, QObject *context, Done &&done)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::forward<Done>(done)]() mutable {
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
                             }
                         }
                     });
    watcher->setFuture(future);
}
