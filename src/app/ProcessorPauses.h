#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// On a virtual machine the host may stop one of the machine's processors for a
// while, to run something of its own or because the machine has used its share
// of the host. Whatever ran there stands still meanwhile; where the host does not
// tell the kernel so (steal time), the kernel charges the stop to that thread as
// its own running, and a figure judged against a limit fails for a machine that
// did nothing. Seen here on a loaded machine: stops of 100 ms and more, one
// processor at a time.
//
// One sleeper per processor, kept to it, wakes every few milliseconds. Woken
// late by more than it waited for its processor, it was stopped with the
// processor: its timer could not even fire. That stretch is remembered, for the
// meters to take off a thread that stayed on that processor meanwhile.
class ProcessorPauses
{
public:
    ProcessorPauses();
    ~ProcessorPauses();

    ProcessorPauses(const ProcessorPauses &) = delete;
    ProcessorPauses &operator=(const ProcessorPauses &) = delete;

    // One sleeper per processor. False where the processors are not told.
    bool start();
    void stop();

    // How long, of the stretch from `fromNs` to `toNs` (CLOCK_MONOTONIC), `processor` was seen stopped.
    std::int64_t stoppedNs(int processor, std::int64_t fromNs, std::int64_t toNs) const;

    // Of the running a thread was charged with, `ranNs`, between two moments
    // `spanNs` apart on one processor it never left, the part that was the host's:
    // with the processor stopped for `stoppedNs` of the span, the thread can have
    // run at most the rest, and whatever it was charged beyond that was the stop.
    // Nothing of a stop it slept or waited through.
    static std::int64_t takenNs(std::int64_t spanNs, std::int64_t ranNs, std::int64_t stoppedNs);

    // Whether a thread of the process is one of the sleepers: the meter's, not the application's.
    bool isSleeper(int tid) const;

    // The processor time the sleepers have had so far: the meter's cost, not the application's.
    std::int64_t ranNs() const { return m_ranNs.load(std::memory_order_relaxed); }

    // Before start, for tests: runs on a sleeper each time it wakes, before it reads
    // the clock; time spent there looks to it like its processor stopped.
    void setOnWaking(std::function<void(int processor)> woken) { m_onWaking = std::move(woken); }

private:
    // The latest stops of one processor, written by its sleeper alone and read by
    // any thread without waiting: a stretch being written is skipped.
    struct Processor {
        static constexpr int kept = 64;
        struct Stop {
            std::atomic<std::uint32_t> writes{0};
            std::atomic<std::int64_t> fromNs{0};
            std::atomic<std::int64_t> toNs{0};
        };
        Stop stops[kept];
        std::uint32_t next = 0;
        void add(std::int64_t fromNs, std::int64_t toNs);
    };
    void sleep(int processor);

    std::vector<std::unique_ptr<Processor>> m_processors;
    std::vector<std::thread> m_sleepers;
    std::unique_ptr<std::atomic<int>[]> m_sleeperTids;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::int64_t> m_ranNs{0};
    std::function<void(int)> m_onWaking;
};
