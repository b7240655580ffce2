#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/LatestValue.h"

// Says where a thread was while its event loop stood still: a watcher thread
// interrupts it with a signal once it has not turned for `after`, and again every
// `after` while it still has not; the signal handler records the stack it
// interrupted. Only one thread in the process can be watched at a time: the
// handler writes into one buffer.
class StallStackSampler
{
public:
    struct Sample {
        // How long the thread had not turned when this stack was taken.
        std::chrono::milliseconds into;
        QList<const void *> frames;
        // When the stall it belongs to began.
        std::int64_t turn = 0;
        // The innermost framesDescribed frames, as describe() names them.
        QStringList where;
    };
    // The frames around the stalling call; the event loop's own below them say nothing.
    static constexpr qsizetype framesDescribed = 28;

    explicit StallStackSampler(std::chrono::milliseconds after);
    ~StallStackSampler();

    // Called on the watched thread.
    void start();
    void stop();
    bool isRunning() const { return m_watcher.joinable(); }

    // The watched thread turned: what was sampled since it last did.
    QList<Sample> turned();

    // One frame per entry, innermost first: the function's name where the
    // process's symbols tell it, else its module and offset there.
    static QStringList describe(const QList<const void *> &frames);

private:
    void watch();

    std::chrono::milliseconds m_after;
    std::thread m_watcher;
    // Only for the watcher's sleep and its stop: the watched thread never takes it.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    // The samples of the stalls that may still be asked for.
    LatestValue<QList<Sample>> m_handed;
};
