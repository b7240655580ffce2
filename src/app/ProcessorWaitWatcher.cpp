#include "app/ProcessorWaitWatcher.h"

#include "app/KernelFigures.h"
#include "app/ProcessorPauses.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// How often the watcher looks; also how long the thread must not have turned
// before it counts as standing still (its own turns come every millisecond).
constexpr auto poll = std::chrono::milliseconds(2);
// How often it looks while the thread turns, only to know where everything is
// when a stall begins: often enough that the threads have seldom moved since,
// and seldom enough that the looks take little from the thread measured.
constexpr auto whereaboutsEvery = std::chrono::milliseconds(20);

} // namespace

ProcessorWaitWatcher::ProcessorWaitWatcher() = default;

ProcessorWaitWatcher::~ProcessorWaitWatcher()
{
    stop();
}

bool ProcessorWaitWatcher::start()
{
    if (m_watcher.joinable())
        return true;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(::gettid()));
    m_schedstat = ::open(path, O_RDONLY | O_CLOEXEC);
    m_watchedTid = int(::gettid());
    if (m_serverPid > 0) {
        std::snprintf(path, sizeof path, "/proc/%d/schedstat", int(m_serverPid));
        m_serverStat = ::open(path, O_RDONLY | O_CLOEXEC);
        m_machineStat = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
        std::snprintf(m_serverTask, sizeof m_serverTask, "/proc/%d", int(m_serverPid));
        if (m_managerPid > 0) {
            std::snprintf(path, sizeof path, "/proc/%d/schedstat", int(m_managerPid));
            m_managerStat = ::open(path, O_RDONLY | O_CLOEXEC);
            std::snprintf(m_managerTask, sizeof m_managerTask, "/proc/%d", int(m_managerPid));
        }
    }
    if (m_schedstat < 0 || readWaiting() < 0) {
        stop();
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
    }
    // Another thread's, or from before a pause whose threads may have gone.
    m_seeing = Seen();
    m_seen.reset(m_seeing);
    m_watcher = std::thread([this] { watch(); });
    // Told apart from the application's threads by whoever lists them, from the start.
    ::pthread_setname_np(m_watcher.native_handle(), "stall-watcher");
    m_watcherClockKnown = pthread_getcpuclockid(m_watcher.native_handle(), &m_watcherClock) == 0;
    m_turnMark = mark();
    ++m_turn;
    m_turnAtNs = KernelFigures::nowNs();
    return true;
}

void ProcessorWaitWatcher::stop()
{
    if (m_watcher.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_watcher.join();
    }
    if (m_schedstat >= 0)
        ::close(m_schedstat);
    m_schedstat = -1;
    if (m_serverStat >= 0)
        ::close(m_serverStat);
    m_serverStat = -1;
    if (m_machineStat >= 0)
        ::close(m_machineStat);
    m_machineStat = -1;
    if (m_managerStat >= 0)
        ::close(m_managerStat);
    m_managerStat = -1;
}

std::chrono::nanoseconds ProcessorWaitWatcher::turned()
{
    const Mark now = mark();
    const Seen &seen = m_seen.latest();
    const bool lookedWithin = seen.readTurn == m_turn;
    m_lastMeanwhile = lookedWithin ? seen.meanwhile : Meanwhile();
    std::int64_t serverShortage = 0;
    if (now.own.waitingNs >= 0 && m_turnMark.own.waitingNs >= 0) {
        m_lastMeanwhile.watchedSleptNs = std::max<std::int64_t>(0,
                                                                (now.own.wallNs - m_turnMark.own.wallNs)
                                                                    - (now.own.runningNs - m_turnMark.own.runningNs)
                                                                    - (now.own.waitingNs - m_turnMark.own.waitingNs));
        if (m_lastMeanwhile.desktopWaitingNs > 0) {
            serverShortage = std::max<std::int64_t>(
                0,
                std::min(m_lastMeanwhile.desktopWaitingNs, m_lastMeanwhile.watchedSleptNs)
                    - m_lastMeanwhile.desktopWaitingOwnNs);
        }
    }
    const Share looked = lookedWithin ? seen.share : Share();
    // Only a stall the watcher could have looked into, in which the thread waited
    // and the process's other threads ran, needs their whereabouts.
    const bool couldMissLooks = KernelFigures::nowNs() - m_turnAtNs >= std::chrono::nanoseconds(poll).count()
        && now.own.waitingNs > m_turnMark.own.waitingNs && m_turnMark.own.waitingNs >= 0;
    const Look *before = nullptr;
    if (couldMissLooks && now.own.waitingNs - m_turnMark.own.waitingNs > looked.lookedWaitingNs) {
        if (seen.baseline.turn < m_turn)
            before = &seen.baseline.look;
        else if (seen.earlierBaseline.turn < m_turn)
            before = &seen.earlierBaseline.look;
    }
    const std::int64_t othersPart = othersPartOf(now, looked, before);
    m_lastMeanwhile.watchedStoppedNs = stoppedUnder(now, seen);
    ++m_turn;
    m_turnAtNs = KernelFigures::nowNs();
    if (now.own.waitingNs >= 0)
        m_turnMark = now;
    return std::chrono::nanoseconds(othersPart + serverShortage + m_lastMeanwhile.watchedStoppedNs);
}

std::chrono::nanoseconds ProcessorWaitWatcher::waitingSoFar() const
{
    const Mark now = mark();
    const Seen &seen = m_seen.latest();
    // Without a look of its own at the threads' whereabouts, which a stall still
    // open has not taken: all their running counts.
    return std::chrono::nanoseconds(othersPartOf(now, seen.readTurn == m_turn ? seen.share : Share())
                                    + stoppedUnder(now, seen));
}

ProcessorWaitWatcher::Meanwhile ProcessorWaitWatcher::lastMeanwhile() const
{
    return m_lastMeanwhile;
}

ProcessorWaitWatcher::OwnClocks ProcessorWaitWatcher::ownClocks()
{
    const int schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    const OwnClocks clocks = ownClocks(schedstat);
    if (schedstat >= 0)
        ::close(schedstat);
    return clocks;
}

ProcessorWaitWatcher::OwnClocks ProcessorWaitWatcher::ownClocks(int schedstat)
{
    OwnClocks clocks;
    std::int64_t running = 0;
    std::int64_t waiting = 0;
    if (schedstat >= 0 && KernelFigures::readSchedstat(schedstat, running, waiting)) {
        clocks.waitingNs = waiting;
        clocks.accountedRunningNs = running;
    }
    // The wall clock last: a stretch between two readings then holds all the
    // running and waiting read before it.
    clocks.runningNs = KernelFigures::clockNs(CLOCK_THREAD_CPUTIME_ID);
    rusage usage = {};
    if (::getrusage(RUSAGE_THREAD, &usage) == 0)
        clocks.sleeps = usage.ru_nvcsw;
    clocks.wallNs = KernelFigures::nowNs();
    return clocks;
}

std::int64_t ProcessorWaitWatcher::takenByHostNs(const OwnClocks &from, const OwnClocks &to)
{
    if (from.sleeps < 0 || to.sleeps != from.sleeps || from.waitingNs < 0 || to.waitingNs < 0)
        return 0;
    return std::max<std::int64_t>(
        0, (to.wallNs - from.wallNs) - (to.runningNs - from.runningNs) - (to.waitingNs - from.waitingNs));
}

ProcessorWaitWatcher::Mark ProcessorWaitWatcher::mark() const
{
    Mark mark;
    mark.processCpuNs = KernelFigures::clockNs(CLOCK_PROCESS_CPUTIME_ID);
    // The watcher's looks and the sleepers' wakes are the meter's cost, not the application's.
    mark.watcherCpuNs = m_watcherClockKnown ? KernelFigures::clockNs(m_watcherClock) : 0;
    mark.sleepersCpuNs = m_pauses ? m_pauses->ranNs() : 0;
    mark.own = ownClocks(m_schedstat);
    return mark;
}

std::int64_t ProcessorWaitWatcher::stoppedUnderNs(const ProcessorPauses &pauses, const Look &before, const Look &after,
                                                  int tid)
{
    Look::Thread was{before.watchedRunningNs, before.watchedProcessor, before.watchedMoves};
    Look::Thread is{after.watchedRunningNs, after.watchedProcessor, after.watchedMoves};
    // The span holds both readings of the thread's running.
    std::int64_t fromNs = before.watchedReadFromNs;
    std::int64_t toNs = after.watchedReadToNs;
    if (tid != 0) {
        fromNs = before.atNs;
        toNs = after.doneNs;
        const auto earlier = before.others.find(tid);
        const auto later = after.others.find(tid);
        if (earlier == before.others.end() || later == after.others.end())
            return 0;
        was = earlier->second;
        is = later->second;
    }
    if (was.processor < 0 || was.processor != is.processor || was.moves < 0 || was.moves != is.moves
        || was.runningNs < 0 || is.runningNs < 0)
        return 0;
    return ProcessorPauses::takenNs(toNs - fromNs, is.runningNs - was.runningNs,
                                    pauses.stoppedNs(was.processor, fromNs, toNs));
}

void ProcessorWaitWatcher::Trail::add(const Look &look)
{
    if (count == kept) {
        // Every other look, the latest kept: the stretches only grow.
        int left = 0;
        for (int at = 0; at < count; at += 2, ++left) {
            const int from = at == count - 2 ? count - 1 : at;
            points[left] = points[from];
            atNs[left] = atNs[from];
            doneNs[left] = doneNs[from];
        }
        count = left;
    }
    points[count] = Look::Thread{look.watchedRunningNs, look.watchedProcessor, look.watchedMoves};
    atNs[count] = look.watchedReadFromNs;
    doneNs[count] = look.watchedReadToNs;
    ++count;
}

std::int64_t ProcessorWaitWatcher::stoppedUnder(const Mark &end, const Seen &seen) const
{
    if (!m_pauses || seen.trail.count == 0 || end.own.accountedRunningNs < 0)
        return 0;
    // Looks within this turn, led by one from before it; or only the latest
    // look, from before it.
    const Trail &trail = seen.trail;
    const int first = trail.turn == m_turn ? 0 : trail.count - 1;
    const auto lookAt = [&trail](int at) {
        Look look;
        look.atNs = look.watchedReadFromNs = trail.atNs[at];
        look.doneNs = look.watchedReadToNs = trail.doneNs[at];
        look.watchedRunningNs = trail.points[at].runningNs;
        look.watchedProcessor = trail.points[at].processor;
        look.watchedMoves = trail.points[at].moves;
        return look;
    };
    std::int64_t stopped = 0;
    for (int at = first; at + 1 < trail.count; ++at)
        stopped += stoppedUnderNs(*m_pauses, lookAt(at), lookAt(at + 1));
    // From the latest look to now, read only where a stop would count, in the
    // order a look reads them.
    const Look latest = lookAt(trail.count - 1);
    if (m_pauses->stoppedNs(latest.watchedProcessor, latest.atNs, end.own.wallNs) > 0) {
        Look now;
        now.atNs = now.doneNs = now.watchedReadFromNs = now.watchedReadToNs = end.own.wallNs;
        now.watchedRunningNs = end.own.accountedRunningNs;
        char task[64];
        std::snprintf(task, sizeof task, "/proc/self/task/%d", m_watchedTid);
        now.watchedMoves = KernelFigures::readMoves(task);
        now.watchedProcessor = KernelFigures::readProcessor(task);
        stopped += stoppedUnderNs(*m_pauses, latest, now);
    }
    // The first look came before the turn began: as much as its processor stood
    // stopped before the turn may lie there.
    return std::max<std::int64_t>(
        0, stopped - m_pauses->stoppedNs(trail.points[first].processor, trail.atNs[first], m_turnMark.own.wallNs));
}

std::int64_t ProcessorWaitWatcher::othersPartOf(const Mark &end, const Share &looked, const Look *before) const
{
    if (end.own.waitingNs < 0 || m_turnMark.own.waitingNs < 0)
        return 0;
    const std::int64_t waiting = std::max<std::int64_t>(0, end.own.waitingNs - m_turnMark.own.waitingNs);
    const std::int64_t ownRan = std::max<std::int64_t>(
        0,
        (end.processCpuNs - m_turnMark.processCpuNs) - (end.own.runningNs - m_turnMark.own.runningNs)
            - (end.watcherCpuNs - m_turnMark.watcherCpuNs) - (end.sleepersCpuNs - m_turnMark.sleepersCpuNs));
    // The look that closes the stretch is taken here, on the watched thread, once
    // it turns: the watcher may have been kept from a processor all along.
    std::optional<std::int64_t> onItsProcessor;
    if (before && waiting > looked.lookedWaitingNs && ownRan > looked.lookedOwnRanNs)
        onItsProcessor = mayHaveRunOnItsProcessorNs(*before, look(0, m_watchedTid, m_watcherTid, m_pauses));
    return looked.othersPart(waiting, ownRan, onItsProcessor) + takenByHostNs(m_turnMark.own, end.own);
}

std::int64_t ProcessorWaitWatcher::Share::othersPart(std::int64_t waitingNs, std::int64_t ownRanNs,
                                                     std::optional<std::int64_t> onItsProcessorNs) const
{
    const std::int64_t unlookedWaiting = std::max<std::int64_t>(0, waitingNs - lookedWaitingNs);
    std::int64_t unlookedOwnRan = std::max<std::int64_t>(0, ownRanNs - lookedOwnRanNs);
    if (onItsProcessorNs)
        unlookedOwnRan = std::min(unlookedOwnRan, std::max<std::int64_t>(0, *onItsProcessorNs));
    // The kernel adds to a thread's waiting when it gets a processor back, and to
    // a thread's running at the scheduler's ticks: the two are matched over the
    // whole stretch, not look by look.
    const std::int64_t own = std::min(lookedWaitingNs, ownNs) + std::min(unlookedWaiting, unlookedOwnRan);
    return std::max<std::int64_t>(0, waitingNs - own);
}

void ProcessorWaitWatcher::Share::add(const Look &before, const Look &after)
{
    if (before.watchedWaitingNs < 0 || after.watchedWaitingNs < 0)
        return;
    lookedWaitingNs += std::max<std::int64_t>(0, after.watchedWaitingNs - before.watchedWaitingNs);
    ownNs += ranOnItsProcessorNs(before, after);
    for (const auto &[tid, thread] : after.others) {
        const auto earlier = before.others.find(tid);
        lookedOwnRanNs += std::max<std::int64_t>(
            0, thread.runningNs - (earlier != before.others.end() ? earlier->second.runningNs : 0));
    }
}

std::int64_t ProcessorWaitWatcher::ranOnItsProcessorNs(const Look &before, const Look &after)
{
    if (before.watchedWaitingNs < 0 || after.watchedWaitingNs < 0)
        return 0;
    // Where the watched thread was queued at either look; a thread of the
    // process that ran on that processor meanwhile kept it from running.
    const auto onItsProcessor = [&](int processor) {
        return processor >= 0 && (processor == before.watchedProcessor || processor == after.watchedProcessor);
    };
    std::int64_t ran = 0;
    for (const auto &[tid, thread] : after.others) {
        const auto earlier = before.others.find(tid);
        const Look::Thread was = earlier != before.others.end() ? earlier->second : Look::Thread{0, -1};
        if (onItsProcessor(thread.processor) || onItsProcessor(was.processor))
            ran += std::max<std::int64_t>(0, thread.runningNs - was.runningNs);
    }
    return ran;
}

std::optional<std::int64_t> ProcessorWaitWatcher::mayHaveRunOnItsProcessorNs(const Look &before, const Look &after)
{
    if (before.watchedWaitingNs < 0 || after.watchedWaitingNs < 0 || before.watchedMoves < 0
        || after.watchedMoves != before.watchedMoves || after.watchedProcessor != before.watchedProcessor
        || after.watchedProcessor < 0) {
        return std::nullopt;
    }
    for (const auto &[tid, thread] : before.others) {
        if (!after.others.contains(tid))
            return std::nullopt;
    }
    std::int64_t ran = 0;
    for (const auto &[tid, thread] : after.others) {
        const auto earlier = before.others.find(tid);
        // Born in between: wherever it started, all its running may have been there.
        if (earlier == before.others.end()) {
            ran += thread.runningNs;
            continue;
        }
        const bool stayedElsewhere = earlier->second.moves >= 0 && thread.moves == earlier->second.moves
            && thread.processor == earlier->second.processor && thread.processor >= 0
            && thread.processor != after.watchedProcessor;
        if (!stayedElsewhere)
            ran += std::max<std::int64_t>(0, thread.runningNs - earlier->second.runningNs);
    }
    return ran;
}

ProcessorWaitWatcher::Look ProcessorWaitWatcher::look(pid_t pid, int watched, int skip, const ProcessorPauses *sleepersOf)
{
    Look look;
    look.atNs = KernelFigures::nowNs();
    char dir[64];
    if (pid == 0)
        std::snprintf(dir, sizeof dir, "/proc/self/task");
    else
        std::snprintf(dir, sizeof dir, "/proc/%d/task", int(pid));
    DIR *tasks = ::opendir(dir);
    if (!tasks)
        return look;
    while (const dirent *entry = ::readdir(tasks)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0 || tid == skip || (sleepersOf && sleepersOf->isSleeper(tid)))
            continue;
        char task[96];
        std::snprintf(task, sizeof task, "%s/%d", dir, tid);
        std::int64_t running = 0;
        std::int64_t waiting = 0;
        char path[128];
        std::snprintf(path, sizeof path, "%s/schedstat", task);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        const std::int64_t readFromNs = tid == watched ? KernelFigures::nowNs() : 0;
        const bool read = fd >= 0 && KernelFigures::readSchedstat(fd, running, waiting);
        const std::int64_t readToNs = tid == watched ? KernelFigures::nowNs() : 0;
        if (fd >= 0)
            ::close(fd);
        if (!read)
            continue;
        // The moves first: a processor read after them that is the same as
        // before, with as many moves, was the thread's all along.
        const std::int64_t moves = KernelFigures::readMoves(task);
        const KernelFigures::TaskStat stat = KernelFigures::readTaskStat(task);
        const int processor = stat.processor;
        if (tid == watched) {
            look.watchedWaitingNs = waiting;
            look.watchedRunningNs = running;
            look.watchedReadFromNs = readFromNs;
            look.watchedReadToNs = readToNs;
            look.watchedProcessor = processor;
            look.watchedMoves = moves;
            look.watchedBlocked = stat.blocked;
        } else {
            look.others[tid] = Look::Thread{running, processor, moves, stat.blocked};
            look.othersWaitingNs[tid] = waiting;
        }
    }
    ::closedir(tasks);
    look.doneNs = KernelFigures::nowNs();
    return look;
}

std::int64_t ProcessorWaitWatcher::readWaiting() const
{
    std::int64_t running = 0;
    std::int64_t waiting = 0;
    return KernelFigures::readSchedstat(m_schedstat, running, waiting) ? waiting : -1;
}

void ProcessorWaitWatcher::watch()
{
    const int self = int(::gettid());
    m_watcherTid = self;
    std::int64_t lookedAtNs = 0;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, poll, [this] { return m_stopping; }))
                break;
        }
        // While the thread turns, a look only says where everything is, for a
        // stall this watcher may not get to look into.
        const bool turning = KernelFigures::nowNs() - m_turnAtNs < std::chrono::nanoseconds(poll).count();
        if (turning && KernelFigures::nowNs() - lookedAtNs < std::chrono::nanoseconds(whereaboutsEvery).count())
            continue;
        lookedAtNs = KernelFigures::nowNs();
        const std::uint64_t turn = m_turn;
        Look now = look(0, m_watchedTid, self, m_pauses);
        const DesktopLook desktop = turning ? DesktopLook() : lookAtDesktop();
        if (now.watchedWaitingNs < 0)
            continue;
        // Done before any turn after the one under way now began.
        const std::uint64_t doneIn = m_turn;
        if (m_seeing.trail.turn != doneIn) {
            // A new turn's trail, led by the latest look from before it.
            const Baseline &before = m_seeing.baseline;
            m_seeing.trail.count = 0;
            m_seeing.trail.turn = doneIn;
            if (before.turn < doneIn)
                m_seeing.trail.add(before.look);
        }
        m_seeing.trail.add(now);
        if (m_seeing.baseline.turn < doneIn)
            m_seeing.earlierBaseline = std::move(m_seeing.baseline);
        m_seeing.baseline = Baseline{now, doneIn};
        // Turned meanwhile: the look may lie after the stall ended.
        if (!turning && m_turn == turn)
            lookedWithin(turn, std::move(now), desktop);
        m_seen.writing() = m_seeing;
        if (m_beforeHandOver)
            m_beforeHandOver();
        m_seen.handOver();
    }
}

ProcessorWaitWatcher::DesktopLook ProcessorWaitWatcher::lookAtDesktop() const
{
    DesktopLook desktop;
    if (m_serverStat < 0 || !KernelFigures::readSchedstat(m_serverStat, desktop.server[0], desktop.server[1]))
        return desktop;
    desktop.serverRead = true;
    const KernelFigures::TaskStat serverStat = KernelFigures::readTaskStat(m_serverTask);
    desktop.serverProcessor = serverStat.processor;
    desktop.serverDiskFaults = serverStat.diskFaults;
    desktop.atNs = KernelFigures::nowNs();
    desktop.managerRead = m_managerStat >= 0
        && KernelFigures::readSchedstat(m_managerStat, desktop.manager[0], desktop.manager[1]);
    if (desktop.managerRead)
        desktop.managerProcessor = KernelFigures::readProcessor(m_managerTask);
    desktop.machineBusyNs = KernelFigures::readMachineBusyNs(m_machineStat);
    return desktop;
}

void ProcessorWaitWatcher::lookedWithin(std::uint64_t turn, Look now, const DesktopLook &desktop)
{
    const bool serverRead = desktop.serverRead;
    const std::int64_t *server = desktop.server;
    const std::int64_t machineBusyNs = desktop.machineBusyNs;
    const std::int64_t serverDiskFaults = desktop.serverDiskFaults;
    // Between this look and the last: how long the process's other threads ran
    // anywhere, and how long those that stayed on the server's processor with it
    // ran there, and on the manager's. Each of theirs is a moment the server or
    // the manager may have waited behind them.
    std::int64_t ranAnywhere = 0;
    std::int64_t ranWithServer = 0;
    std::int64_t ranWithManager = 0;
    if (m_seeing.readTurn == turn) {
        const auto stayedOn = [](int processor, int last) { return processor >= 0 && processor == last; };
        const int serverOn = stayedOn(desktop.serverProcessor, m_serverCompany.processorLast) ? desktop.serverProcessor
                                                                                              : -1;
        const int managerOn = stayedOn(desktop.managerProcessor, m_managerCompany.processorLast)
            ? desktop.managerProcessor
            : -1;
        for (const auto &[tid, thread] : now.others) {
            const auto earlier = m_lastLook.others.find(tid);
            const Look::Thread was = earlier != m_lastLook.others.end() ? earlier->second : Look::Thread{0, -1};
            const std::int64_t ran = std::max<std::int64_t>(0, thread.runningNs - was.runningNs);
            ranAnywhere += ran;
            const auto stayedWith = [&](int processor) {
                return processor >= 0 && thread.processor == processor && was.processor == processor;
            };
            if (stayedWith(serverOn))
                ranWithServer += ran;
            if (stayedWith(managerOn))
                ranWithManager += ran;
        }
    }
    const bool serverReadBoth = m_seeing.readTurn == turn && m_serverRead && serverRead;
    const bool managerReadBoth = serverReadBoth && m_managerRead && desktop.managerRead;
    m_serverCompany.processorLast = desktop.serverProcessor;
    m_managerCompany.processorLast = desktop.managerProcessor;
    if (m_seeing.readTurn != turn) {
        m_seeing.readTurn = turn;
        m_seeing.share = Share();
        m_othersRanAnywhere = 0;
        m_serverCompany.ownRanNs = m_serverCompany.waitedNs = 0;
        m_managerCompany.ownRanNs = m_managerCompany.waitedNs = 0;
        m_machineBusyFirst = machineBusyNs;
        m_serverDiskFaultsFirst = serverDiskFaults;
        m_serverRead = serverRead;
        m_serverFirst[0] = server[0];
        m_serverFirst[1] = server[1];
        m_serverFirstAtNs = desktop.atNs;
        m_managerRead = desktop.managerRead;
        m_managerFirst[0] = desktop.manager[0];
        m_managerFirst[1] = desktop.manager[1];
        m_othersFirst = now.othersWaitingNs;
        m_othersLast.clear();
    } else {
        m_seeing.share.add(m_lastLook, now);
    }
    // Summed over the stall before they are compared: the threads' figures and
    // the server's are read moments apart, and on a busy machine a look's two
    // halves may lie milliseconds apart, more than the time between looks.
    if (serverReadBoth && ranWithServer > 0) {
        m_serverCompany.ownRanNs += ranWithServer;
        m_serverCompany.waitedNs += std::max<std::int64_t>(0, server[1] - m_serverLast[1]);
    }
    if (managerReadBoth && ranWithManager > 0) {
        m_managerCompany.ownRanNs += ranWithManager;
        m_managerCompany.waitedNs += std::max<std::int64_t>(0, desktop.manager[1] - m_managerLast[1]);
    }
    m_othersRanAnywhere += ranAnywhere;
    m_serverRead = m_serverRead && serverRead;
    m_managerRead = m_managerRead && desktop.managerRead;
    m_serverLast[0] = server[0];
    m_serverLast[1] = server[1];
    m_serverLastAtNs = desktop.atNs;
    m_managerLast[0] = desktop.manager[0];
    m_managerLast[1] = desktop.manager[1];
    // A thread that ends within the stall keeps the waiting last read of it,
    // and one born within it waited only within it.
    for (const auto &[tid, waited] : now.othersWaitingNs) {
        m_othersFirst.try_emplace(tid, 0);
        m_othersLast[tid] = waited;
    }
    Meanwhile &meanwhile = m_seeing.meanwhile;
    meanwhile = Meanwhile();
    if (m_serverRead) {
        meanwhile.serverRunningNs = m_serverLast[0] - m_serverFirst[0];
        meanwhile.serverWaitingNs = m_serverLast[1] - m_serverFirst[1];
        if (m_serverDiskFaultsFirst >= 0 && serverDiskFaults >= 0)
            meanwhile.serverDiskFaults = serverDiskFaults - m_serverDiskFaultsFirst;
        meanwhile.desktopWaitingNs = meanwhile.serverWaitingNs;
        std::int64_t desktopRunningNs = meanwhile.serverRunningNs;
        std::int64_t ownBesideNs = m_serverCompany.ownPartNs();
        if (m_managerRead) {
            meanwhile.managerRunningNs = m_managerLast[0] - m_managerFirst[0];
            meanwhile.managerWaitingNs = m_managerLast[1] - m_managerFirst[1];
            // The manager's waiting kept the thread waiting only where it held
            // the server, which then slept.
            const std::int64_t serverSleptNs = std::max<std::int64_t>(
                0, (m_serverLastAtNs - m_serverFirstAtNs) - meanwhile.serverRunningNs - meanwhile.serverWaitingNs);
            const std::int64_t managerPartNs = std::min(meanwhile.managerWaitingNs, serverSleptNs);
            meanwhile.desktopWaitingNs += managerPartNs;
            desktopRunningNs += meanwhile.managerRunningNs;
            ownBesideNs += std::min(m_managerCompany.ownPartNs(), managerPartNs);
        }
        meanwhile.desktopWaitingOwnNs = std::max(
            ownBesideNs,
            ownPartOfDesktopWaiting(meanwhile.desktopWaitingNs, desktopRunningNs, m_othersRanAnywhere,
                                    m_machineBusyFirst >= 0 && machineBusyNs >= 0 ? machineBusyNs - m_machineBusyFirst
                                                                                  : -1));
    }
    for (const auto &[tid, last] : m_othersLast) {
        const auto first = m_othersFirst.find(tid);
        if (first != m_othersFirst.end())
            meanwhile.othersWaitingNs += last - first->second;
    }
    m_lastLook = std::move(now);
}

std::int64_t ProcessorWaitWatcher::ownPartOfDesktopWaiting(std::int64_t desktopWaitingNs, std::int64_t desktopRunningNs,
                                                           std::int64_t othersRanNs, std::int64_t machineBusyNs)
{
    if (desktopWaitingNs <= 0 || othersRanNs <= 0)
        return 0;
    // Not told how busy the machine was: all their running counts.
    if (machineBusyNs < 0)
        return std::min(desktopWaitingNs, othersRanNs);
    // The kernel counts the machine's time in ticks, each charged whole to
    // whatever ran at it: one per processor is taken off, so that the figure errs
    // towards the application.
    static const std::int64_t slackNs = [] {
        const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
        return processors > 0 ? std::int64_t(processors) * KernelFigures::tickNs() : 0;
    }();
    const std::int64_t othersThanDesktopNs = machineBusyNs - slackNs - desktopRunningNs;
    if (othersRanNs >= othersThanDesktopNs)
        return desktopWaitingNs;
    return std::int64_t(double(desktopWaitingNs) * double(othersRanNs) / double(othersThanDesktopNs));
}
