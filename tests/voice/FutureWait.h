#pragma once

#include <QFuture>
#include <QTest>

// Runs the event loop until the future settles (downloads and continuations
// need it), then hands back its result.
template <typename T>
T waitFor(QFuture<T> future, int timeoutMs = 60000)
{
    const bool settled = QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs);
    if (!settled || future.isCanceled() || future.resultCount() == 0)
        qFatal("future did not settle with a result");
    return future.result();
}

inline void waitFor(QFuture<void> future, int timeoutMs = 60000)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs))
        qFatal("future did not settle");
}
