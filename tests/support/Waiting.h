#pragma once

#include <QFuture>
#include <QTest>

#include <functional>
#include <optional>

// Waiting in tests: the event loop runs (continuations, timers and sockets need
// it) until the condition holds or the time is up. A time-out is a failure of
// the test, never a hang and never a silent pass.
inline constexpr int defaultWaitMs = 30000;

// Whether the condition came true in time.
[[nodiscard]] inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = defaultWaitMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// The future's result, or nothing when it did not settle in time or was cancelled.
template <typename T>
[[nodiscard]] std::optional<T> waitForResult(QFuture<T> future, int timeoutMs = defaultWaitMs)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs) || future.isCanceled()
        || future.resultCount() == 0)
        return std::nullopt;
    return future.result();
}

// In a test function: fails it when the condition does not come true in time.
#define WAIT_UNTIL(condition) QVERIFY2(waitUntil([&] { return bool(condition); }), "timed out waiting for: " #condition)

// In a test function: declares `name` as the future's result, or fails the test
// when it does not settle in time.
#define WAIT_FOR_RESULT(name, future)                                                                                  \
    const auto name##Settled = waitForResult(future);                                                                  \
    QVERIFY2(name##Settled.has_value(), "timed out waiting for: " #future);                                            \
    const auto &name = *name##Settled
