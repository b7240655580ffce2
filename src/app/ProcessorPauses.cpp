#include "app/ProcessorPauses.h"

#include "app/KernelFigures.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

namespace {

// Often enough that a stop of a few milliseconds is seen from near its start,
// seldom enough that eight sleepers take next to nothing from anyone.
constexpr std::int64_t periodNs = std::chrono::nanoseconds(std::chrono::milliseconds(5)).count();
// Shorter stops are lost in the timer's own lateness and the readings' cost.
constexpr std::int64_t shortestNs = std::chrono::nanoseconds(std::chrono::milliseconds(2)).count();

} // namespace

ProcessorPauses::ProcessorPauses() = default;

ProcessorPauses::~ProcessorPauses()
{
    stop();
}

bool ProcessorPauses::start()
{
    if (!m_sleepers.empty())
        return true;
    // Every processor there is, not only those the calling thread may use: the
    // process's other threads may use others. A sleeper kept from its processor ends at once.
    const long processors = ::sysconf(_SC_NPROCESSORS_CONF);
    if (processors <= 0)
        return false;
    m_stopping = false;
    m_processors.clear();
    for (long processor = 0; processor < std::min<long>(processors, CPU_SETSIZE); ++processor)
        m_processors.push_back(std::make_unique<Processor>());
    m_sleeperTids = std::make_unique<std::atomic<int>[]>(m_processors.size());
    for (std::size_t processor = 0; processor < m_processors.size(); ++processor) {
        m_sleeperTids[processor] = 0;
        m_sleepers.emplace_back([this, processor] { sleep(int(processor)); });
        char name[16];
        std::snprintf(name, sizeof name, "cpu-stops-%zu", processor);
        ::pthread_setname_np(m_sleepers.back().native_handle(), name);
    }
    return !m_sleepers.empty();
}

void ProcessorPauses::stop()
{
    m_stopping = true;
    for (std::thread &sleeper : m_sleepers)
        sleeper.join();
    m_sleepers.clear();
}

bool ProcessorPauses::isSleeper(int tid) const
{
    for (std::size_t processor = 0; processor < m_sleepers.size(); ++processor) {
        if (m_sleeperTids[processor].load(std::memory_order_relaxed) == tid)
            return true;
    }
    return false;
}

void ProcessorPauses::sleep(int processor)
{
    m_sleeperTids[std::size_t(processor)] = int(::gettid());
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(processor, &only);
    if (::pthread_setaffinity_np(::pthread_self(), sizeof only, &only) != 0)
        return;
    // Woken the moment its timer fires: what lateness is left is the processor's.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const int schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (schedstat < 0)
        return;
    Processor &seen = *m_processors[std::size_t(processor)];
    std::int64_t running = 0;
    std::int64_t waitingBefore = 0;
    std::int64_t waitingAfter = 0;
    std::int64_t ranBefore = KernelFigures::clockNs(CLOCK_THREAD_CPUTIME_ID);
    while (!m_stopping.load(std::memory_order_relaxed)
           && KernelFigures::readSchedstat(schedstat, running, waitingBefore)) {
        const std::int64_t dueNs = KernelFigures::nowNs() + periodNs;
        const timespec due{time_t(dueNs / 1000000000), long(dueNs % 1000000000)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {}
        if (m_onWaking)
            m_onWaking(processor);
        // Any waiting for the processor read after the clock, or before the sleep,
        // only makes the stop seem shorter.
        const std::int64_t wokeNs = KernelFigures::nowNs();
        if (!KernelFigures::readSchedstat(schedstat, running, waitingAfter))
            break;
        const std::int64_t stoppedNs = (wokeNs - dueNs) - (waitingAfter - waitingBefore);
        if (stoppedNs >= shortestNs)
            seen.add(dueNs, dueNs + stoppedNs);
        const std::int64_t ran = KernelFigures::clockNs(CLOCK_THREAD_CPUTIME_ID);
        m_ranNs.fetch_add(ran - std::exchange(ranBefore, ran), std::memory_order_relaxed);
    }
    ::close(schedstat);
}

void ProcessorPauses::Processor::add(std::int64_t fromNs, std::int64_t toNs)
{
    Stop &stop = stops[next++ % kept];
    const std::uint32_t writes = stop.writes.load(std::memory_order_relaxed);
    stop.writes.store(writes + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    stop.fromNs.store(fromNs, std::memory_order_relaxed);
    stop.toNs.store(toNs, std::memory_order_relaxed);
    stop.writes.store(writes + 2, std::memory_order_release);
}

std::int64_t ProcessorPauses::stoppedNs(int processor, std::int64_t fromNs, std::int64_t toNs) const
{
    if (processor < 0 || std::size_t(processor) >= m_processors.size())
        return 0;
    const Processor &seen = *m_processors[std::size_t(processor)];
    std::int64_t stopped = 0;
    for (const Processor::Stop &stop : seen.stops) {
        const std::uint32_t before = stop.writes.load(std::memory_order_acquire);
        const std::int64_t from = stop.fromNs.load(std::memory_order_relaxed);
        const std::int64_t to = stop.toNs.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // Being written as it is read: left out, which only leaves less out of a stall.
        if ((before & 1) || stop.writes.load(std::memory_order_relaxed) != before)
            continue;
        stopped += std::max<std::int64_t>(0, std::min(to, toNs) - std::max(from, fromNs));
    }
    return std::min(stopped, std::max<std::int64_t>(0, toNs - fromNs));
}

std::int64_t ProcessorPauses::takenNs(std::int64_t spanNs, std::int64_t ranNs, std::int64_t stoppedNs)
{
    if (spanNs <= 0 || ranNs <= 0 || stoppedNs <= 0)
        return 0;
    return std::clamp<std::int64_t>(ranNs - (spanNs - stoppedNs), 0, stoppedNs);
}
