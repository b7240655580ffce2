#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <thread>

// Holds back, unstarted, every thread a process's main thread starts from now
// on, while the process itself runs on: its window keeps answering, and work it
// hands to a new worker waits for as long as the test wants. A slow machine or
// a long job made to order, whatever the speed of the machine the test runs on.
//
// It traces the main thread (the test is the process's parent, so it may) and
// only stops the threads born meanwhile, before they ran a single instruction:
// nothing they would lock is held. Everything held goes on at release() or when
// the hold ends.
class NewThreadHold
{
public:
    explicit NewThreadHold(pid_t process);
    ~NewThreadHold();

    NewThreadHold(const NewThreadHold &) = delete;
    NewThreadHold &operator=(const NewThreadHold &) = delete;

    // False when the process could not be traced (the reason went to the log).
    bool isHolding() const { return m_attached; }
    // Threads started since the hold began, all of them still waiting.
    int held() const { return m_held; }
    // Waits (by the clock) until at least `count` threads are held.
    bool waitUntilHeld(int count, std::chrono::milliseconds timeout) const;
    // Lets every held thread go and stops tracing.
    void release();

private:
    void trace();

    pid_t m_process;
    std::atomic<bool> m_attached = false;
    std::atomic<bool> m_ready = false;
    std::atomic<bool> m_releasing = false;
    std::atomic<int> m_held = 0;
    std::thread m_tracer;
};
