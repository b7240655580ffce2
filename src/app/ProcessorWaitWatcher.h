#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <time.h>

#include "app/LatestValue.h"

class ProcessorPauses;

// How long a thread, while it stood still, was ready to run but waited for a
// processor because other processes had it (the second figure of
// /proc/self/task/<tid>/schedstat is all its waiting). Waiting behind other
// processes says how busy the machine is, not how the application behaves, and
// is left out of a stall; waiting behind the process's own threads is the
// application's doing and stays in it, or eight threads of its own that starve
// the window would pass as a busy machine.
//
// The watched thread reads, at each turn, its own waiting and how long the
// process's other threads ran: exact for the whole stall, however late the
// watcher comes on a busy machine. Whose the waiting was is read by a watcher
// thread while the watched thread stands still: between two of its looks, the
// waiting that grew is the process's own up to the time its other threads ran on
// the processor the watched thread was queued for. Outside the looks (a watcher
// kept from a processor itself may miss a whole stall), it is the process's own up
// to the time its other threads may have run on that processor: a look taken before
// the stall began and one the watched thread takes as it turns show which threads
// stayed on other processors throughout, and only theirs is left out. Where the
// two cannot tell (the watched thread moved, a thread ended meanwhile), all their
// running anywhere counts.
//
// A thread of a GUI waits on the X server at every synchronous request. Where
// the server itself waited for a processor meanwhile, the thread's wait is the
// machine's shortage as much as its own queueing is, and is left out with it: no
// more than the thread slept, no more than the server waited, and less the part
// of the server's waiting put down to the process's other threads, or eight
// threads of its own that starve the server would pass as a busy machine. That
// part is the larger of two: what they ran where they stayed on the server's
// processor with it, and their share of all the machine ran beside the server
// meanwhile. Which of the machine's programs the server queued behind at each
// moment is not told; of a full machine, the application's share is the part
// its threads can have taken from the server.
//
// The window manager holds the server now and then (a grab, while it takes on
// or lets go of a window): the server then serves no one else and sleeps while
// the manager waits for a processor, and the thread waits on both. The
// manager's waiting counts with the server's, as far as the server slept
// meanwhile.
//
// On a virtual machine the host may take the processor from under a running
// thread to run other guests: the thread neither runs nor waits in the kernel's
// queue meanwhile, and where the host tells the kernel so (steal time) the kernel
// leaves that time out of its running. That is the machine being busy too, and
// is left out of a stall with the waiting behind other processes, wherever the
// thread did not sleep within it. Where the host does not tell, the thread is
// charged the time as its own running; where the thread stayed on one processor
// that a sleeper there saw stopped (ProcessorPauses), the running it was charged
// beyond what the rest of the stretch left room for is left out as well.
class ProcessorWaitWatcher
{
public:
    // The calling thread's clocks at one moment.
    struct OwnClocks {
        std::int64_t wallNs = 0;
        std::int64_t runningNs = 0;
        // All its waiting for a processor so far; -1 when the kernel does not tell it.
        std::int64_t waitingNs = -1;
        // The times it gave up its processor to sleep or block; -1 when not told.
        std::int64_t sleeps = -1;
        // Its running as the scheduler's account tells it, the same figure a look
        // at it reads; -1 when not told.
        std::int64_t accountedRunningNs = -1;
    };
    static OwnClocks ownClocks();
    // Of the time between two readings of one thread's clocks, what the host
    // took: neither running nor waiting for a processor. None where the thread
    // slept meanwhile (the rest may be its sleep) or a figure is not told.
    static std::int64_t takenByHostNs(const OwnClocks &from, const OwnClocks &to);

    ProcessorWaitWatcher();
    ~ProcessorWaitWatcher();

    ProcessorWaitWatcher(const ProcessorWaitWatcher &) = delete;
    ProcessorWaitWatcher &operator=(const ProcessorWaitWatcher &) = delete;

    // What else happened during a stall, read by the same watcher at the same
    // moments: how long the X server's main thread ran and waited for a
    // processor (-1 when not watched), and how much of that waiting is put down
    // to the process's other threads; how long those waited for one, summed.
    // And, by the watched thread's own clocks
    // over the whole stall, how long it neither ran nor waited for a processor: it
    // slept or blocked, on a reply from the server among others (-1 when not told).
    struct Meanwhile {
        std::int64_t serverRunningNs = -1;
        std::int64_t serverWaitingNs = -1;
        // The window manager's main thread, the same way (-1 when not watched).
        std::int64_t managerRunningNs = -1;
        std::int64_t managerWaitingNs = -1;
        // The waiting the thread may have waited on: the server's, and the
        // manager's while the server slept; and the part of it put down to the
        // process's other threads.
        std::int64_t desktopWaitingNs = 0;
        std::int64_t desktopWaitingOwnNs = 0;
        // Its page faults that read from the disk: a server that neither ran nor
        // waited for a processor may have waited for its own evicted pages.
        std::int64_t serverDiskFaults = -1;
        std::int64_t othersWaitingNs = 0;
        std::int64_t watchedSleptNs = -1;
        // The running it was charged while the host had its processor stopped.
        std::int64_t watchedStoppedNs = 0;
    };
    // Before start: the X server's process, whose main thread is watched as well.
    void alsoWatchServer(pid_t server) { m_serverPid = server; }
    // Before start: the window manager's process, watched with the server.
    void alsoWatchWindowManager(pid_t manager) { m_managerPid = manager; }
    // Before start: the stops of the machine's processors, taken off a thread that
    // stayed on a stopped one. It must outlive the watching.
    void leaveOutStopsSeenBy(const ProcessorPauses *pauses) { m_pauses = pauses; }
    // Before start, for tests: runs on the watcher each time it has filled in what
    // it saw and not yet handed it over, where the kernel may take its processor
    // away for any time.
    void setBeforeHandOver(std::function<void()> pause) { m_beforeHandOver = std::move(pause); }
    // What happened during the stall that ended at the last turn.
    Meanwhile lastMeanwhile() const;

    // Called on the watched thread. False when the kernel does not tell the
    // figure; the watcher then tells no waiting at all.
    bool start();
    void stop();

    // Called on the watched thread each time it turns: the waiting behind other
    // processes within the stall that ends now, the time the host took, and the
    // time the thread can have been blocked on a server kept from a processor.
    std::chrono::nanoseconds turned();
    // Called on the watched thread: the same within the stall still open.
    std::chrono::nanoseconds waitingSoFar() const;

    // One look at a process: its watched thread's waiting and processor, and
    // every other thread's time running and processor, by thread id.
    struct Look {
        struct Thread {
            std::int64_t runningNs = 0;
            int processor = -1;
            // Times the kernel moved it to another processor; -1 when not told.
            std::int64_t moves = -1;
            // Asleep in the kernel where no signal wakes it (KernelFigures::TaskStat).
            bool blocked = false;
        };
        // When it was begun and done (KernelFigures::nowNs): every figure was read between.
        std::int64_t atNs = 0;
        std::int64_t doneNs = 0;
        std::int64_t watchedWaitingNs = -1;
        std::int64_t watchedRunningNs = -1;
        // Just before and just after its figures were read.
        std::int64_t watchedReadFromNs = 0;
        std::int64_t watchedReadToNs = 0;
        int watchedProcessor = -1;
        std::int64_t watchedMoves = -1;
        bool watchedBlocked = false;
        std::map<int, Thread> others;
        std::map<int, std::int64_t> othersWaitingNs;
    };
    // `pid` 0 is this process; `watched` the thread whose waiting is looked at
    // (for another process, its main thread is its pid). `skip` is left out of
    // the others (the watcher itself), and so are the sleepers of `sleepersOf`.
    static Look look(pid_t pid, int watched, int skip = 0, const ProcessorPauses *sleepersOf = nullptr);
    // How long the process's other threads ran, between two looks, on the
    // processor the watched thread was queued for at either.
    static std::int64_t ranOnItsProcessorNs(const Look &before, const Look &after);
    // At most how long the process's other threads ran, between two looks however
    // far apart, on the one processor the watched thread stayed on throughout: a
    // thread that stayed on another processor throughout did not; any other may
    // have. None where that one processor is not known, or a thread ended between
    // the looks (how long it ran meanwhile is not told).
    static std::optional<std::int64_t> mayHaveRunOnItsProcessorNs(const Look &before, const Look &after);
    // The running a thread was charged between two looks while the host had
    // stopped the one processor it stayed on throughout (ProcessorPauses::takenNs):
    // the watched thread's for `tid` 0. None where it moved or was not read at both.
    static std::int64_t stoppedUnderNs(const ProcessorPauses &pauses, const Look &before, const Look &after, int tid = 0);

    // A stretch seen through looks: the watched thread's waiting in it, the part of
    // that its own process's threads caused, and how long they ran in all.
    struct Share {
        std::int64_t lookedWaitingNs = 0;
        std::int64_t ownNs = 0; // the own threads' running on its processor
        std::int64_t lookedOwnRanNs = 0; // and anywhere
        void add(const Look &before, const Look &after);
        // Of `waitingNs` of waiting in a stretch in which the process's other
        // threads ran `ownRanNs`, at most `onItsProcessorNs` of it on the watched
        // thread's processor, the part behind other processes: what the looks
        // saw, and of the rest, whatever the own threads' running outside the
        // looks cannot account for.
        std::int64_t othersPart(std::int64_t waitingNs, std::int64_t ownRanNs,
                                std::optional<std::int64_t> onItsProcessorNs = std::nullopt) const;
    };

private:
    void watch();
    // Of the desktop's `desktopWaitingNs` of waiting while it ran `desktopRunningNs`,
    // the part put down to the process's other threads, which ran `othersRanNs`
    // while the machine's processors were busy `machineBusyNs` in all (-1 when
    // not told: then all their running counts).
    static std::int64_t ownPartOfDesktopWaiting(std::int64_t desktopWaitingNs, std::int64_t desktopRunningNs,
                                                std::int64_t othersRanNs, std::int64_t machineBusyNs);
    // One look at the X server and the window manager, and the machine beside them.
    struct DesktopLook {
        bool serverRead = false;
        std::int64_t server[2] = {0, 0}; // running, waiting
        int serverProcessor = -1;
        std::int64_t serverDiskFaults = -1;
        std::int64_t atNs = 0;
        bool managerRead = false;
        std::int64_t manager[2] = {0, 0};
        int managerProcessor = -1;
        std::int64_t machineBusyNs = -1;
    };
    DesktopLook lookAtDesktop() const;
    // Adds a look taken within the stall of `turn` to what the watcher has seen of it.
    void lookedWithin(std::uint64_t turn, Look now, const DesktopLook &desktop);
    // The watched thread's total waiting so far, in ns; -1 when it cannot be read.
    std::int64_t readWaiting() const;
    // What the watched thread reads of itself and the process at a turn.
    struct Mark {
        OwnClocks own;
        std::int64_t processCpuNs = 0;
        std::int64_t watcherCpuNs = 0;
        std::int64_t sleepersCpuNs = 0;
    };
    Mark mark() const;
    // With the waiting read from the thread's schedstat file, open; none for -1.
    static OwnClocks ownClocks(int schedstat);
    // The waiting behind other processes from the turn's start to `end`, by what
    // the watcher's looks within the turn saw, and the time the host took.
    std::int64_t othersPartOf(const Mark &end, const Share &looked, const Look *before = nullptr) const;

    int m_schedstat = -1;
    std::thread m_watcher;
    // Only for the watcher's sleep and its stop: the watched thread never takes it.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    // The watched thread's turns, counted and stamped by it alone.
    std::atomic<std::uint64_t> m_turn = 0;
    std::atomic<std::int64_t> m_turnAtNs = 0;
    // The watched thread's own: what it read of itself when the turn began, and
    // what happened during the stall that ended at the last turn.
    Mark m_turnMark;
    Meanwhile m_lastMeanwhile;
    clockid_t m_watcherClock = 0;
    bool m_watcherClockKnown = false;
    // A look, with the turn under way once it was done: a look done before a turn
    // began bounds that turn's stall from before.
    struct Baseline {
        Look look;
        std::uint64_t turn = UINT64_MAX;
    };
    // The watched thread at the looks of one turn, led by the latest look from
    // before it: a stop is told only once its processor runs again, so what the
    // thread was charged in it is reckoned look by look once the turn ends. A
    // long stall's looks are thinned to every other one; any of them still
    // bound the stretches between them.
    struct Trail {
        static constexpr int kept = 128;
        std::uint64_t turn = UINT64_MAX;
        int count = 0;
        Look::Thread points[kept];
        std::int64_t atNs[kept] = {};
        std::int64_t doneNs[kept] = {};
        void add(const Look &look);
    };
    // What the watcher's looks saw, as it hands it to the watched thread.
    struct Seen {
        // The turn within which every look that `share` and `meanwhile` count was taken.
        std::uint64_t readTurn = UINT64_MAX;
        Share share;
        Meanwhile meanwhile;
        // The latest two looks.
        Baseline baseline;
        Baseline earlierBaseline;
        Trail trail;
    };
    mutable LatestValue<Seen> m_seen;
    // The running the watched thread was charged from the turn's start to `end`
    // while the host had its processor stopped: from the latest look taken before
    // the turn began, look by look, and from the latest look to `end`.
    std::int64_t stoppedUnder(const Mark &end, const Seen &seen) const;
    std::function<void()> m_beforeHandOver;
    const ProcessorPauses *m_pauses = nullptr;
    // The watcher's own: what it has seen so far, and what it needs for the next look.
    Seen m_seeing;
    Look m_lastLook;
    // The other threads' waiting, and the X server's (running, waiting), at the
    // first and latest looks within the turn `m_seeing.readTurn`.
    std::map<int, std::int64_t> m_othersFirst;
    std::map<int, std::int64_t> m_othersLast;
    std::int64_t m_serverFirst[2] = {0, 0};
    std::int64_t m_serverLast[2] = {0, 0};
    std::int64_t m_serverFirstAtNs = 0;
    std::int64_t m_serverLastAtNs = 0;
    std::int64_t m_managerFirst[2] = {0, 0};
    std::int64_t m_managerLast[2] = {0, 0};
    bool m_managerRead = false;
    // Within the turn `m_seeing.readTurn`, for the server and for the manager:
    // how long threads that stayed on its processor with it ran there, and it
    // waited meanwhile; and its processor at the latest look.
    struct Company {
        std::int64_t ownRanNs = 0;
        std::int64_t waitedNs = 0;
        int processorLast = -1;
        std::int64_t ownPartNs() const { return std::min(ownRanNs, waitedNs); }
    };
    Company m_serverCompany;
    Company m_managerCompany;
    // Within the turn `m_seeing.readTurn`: all the other threads' running; the
    // machine's busy time at the first look.
    std::int64_t m_othersRanAnywhere = 0;
    std::int64_t m_machineBusyFirst = -1;
    std::int64_t m_serverDiskFaultsFirst = -1;
    bool m_serverRead = false;
    std::atomic<int> m_watcherTid = 0;
    pid_t m_serverPid = 0;
    int m_serverStat = -1;
    pid_t m_managerPid = 0;
    int m_managerStat = -1;
    char m_managerTask[32] = {};
    int m_machineStat = -1;
    char m_serverTask[32] = {};
    int m_watchedTid = 0;
};
