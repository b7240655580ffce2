#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <map>
#include <sys/types.h>
#include <thread>

// How long a thread, while it stood still, was ready to run but waited for a
// processor: the time the kernel's scheduler kept it queued behind other work
// (the second figure of /proc/self/task/<tid>/schedstat). Such waiting is the
// machine's, not the thread's; what remains of a stall without it is the
// thread's own: running, or blocked on a file, a lock or another process.
//
// A watcher thread reads the figure while the watched thread stands still,
// never the watched thread itself. It counts only between two reads that both
// lie inside the same stall, so waiting from before the stall or after it is
// never taken off; a few milliseconds at either end may stay counted.
class ProcessorWaitWatcher
{
public:
    ProcessorWaitWatcher();
    ~ProcessorWaitWatcher();

    ProcessorWaitWatcher(const ProcessorWaitWatcher &) = delete;
    ProcessorWaitWatcher &operator=(const ProcessorWaitWatcher &) = delete;

    // What else happened during a stall, read by the same watcher at the same
    // moments: how long the X server's main thread ran and waited for a
    // processor (-1 when not watched), and how long the process's other threads
    // waited for one, summed.
    struct Meanwhile {
        std::int64_t serverRunningNs = -1;
        std::int64_t serverWaitingNs = -1;
        std::int64_t othersWaitingNs = 0;
    };
    // Before start: the X server's process, whose main thread is watched as well.
    void alsoWatchServer(pid_t server) { m_serverPid = server; }
    // What happened during the stall that ended at the last turn.
    Meanwhile lastMeanwhile() const;

    // Called on the watched thread. False when the kernel does not tell the
    // figure; the watcher then tells no waiting at all.
    bool start();
    void stop();

    // Called on the watched thread each time it turns: the waiting seen within
    // the stall that ends now.
    std::chrono::nanoseconds turned();
    // The waiting seen so far within the stall still open.
    std::chrono::nanoseconds waitingSoFar() const;

private:
    void watch();
    // The thread's total waiting so far, in ns; -1 when it cannot be read.
    std::int64_t readWaiting() const;
    // A schedstat file's time running and time waiting to run, in ns.
    static bool readFigures(int fd, std::int64_t &running, std::int64_t &waiting);
    // Every other thread's waiting so far, by thread id (not the watcher's own).
    void readOthers(std::map<int, std::int64_t> &waiting) const;
    std::int64_t waitingInTurn() const;

    int m_schedstat = -1;
    std::thread m_watcher;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    // Guarded by m_mutex: the watched thread's turns, and the first and latest
    // reads the watcher made within the turn `m_readTurn`.
    std::uint64_t m_turn = 0;
    std::int64_t m_turnAtNs = 0;
    std::uint64_t m_readTurn = UINT64_MAX;
    std::int64_t m_firstWaitingNs = 0;
    std::int64_t m_lastWaitingNs = 0;
    // The same first and latest reads for the X server (running, waiting) and the
    // other threads, and what they came to in the stall that ended last.
    pid_t m_serverPid = 0;
    int m_serverStat = -1;
    int m_watchedTid = 0;
    std::int64_t m_serverFirst[2] = {0, 0};
    std::int64_t m_serverLast[2] = {0, 0};
    bool m_serverRead = false;
    std::map<int, std::int64_t> m_othersFirst;
    std::map<int, std::int64_t> m_othersLast;
    Meanwhile m_lastMeanwhile;
};
