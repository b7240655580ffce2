#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <thread>

class QProcess;

// Holds back, unstarted, every thread a process's main thread starts once hold()
// is called, while the process itself runs on: its window keeps answering, and
// work it hands to a new worker waits for as long as the test wants. A slow
// machine or a long job made to order, whatever the speed of the machine the
// test runs on.
//
// The application makes itself undumpable as it starts, and from then on only
// a tracer with CAP_SYS_PTRACE may attach: root may, an ordinary account may
// not. A tracer that attached before keeps its hold, so the process is traced
// from its start: made before the process starts, the hold has it wait between
// fork and exec until it is traced. Until hold() only the main thread is
// traced, and every signal it gets passes on as if nobody traced.
//
// It only stops the threads born during the hold, before they ran a single
// instruction: nothing they would lock is held. Everything held goes on at
// release() or when the hold ends.
class NewThreadHold
{
public:
    // Call before `process` starts; the process waits for the tracer before exec.
    explicit NewThreadHold(QProcess &process);
    ~NewThreadHold();

    NewThreadHold(const NewThreadHold &) = delete;
    NewThreadHold &operator=(const NewThreadHold &) = delete;

    // Holds every thread the main thread starts from now on. False when the
    // process could not be traced or held (the reason went to the log).
    bool hold();
    // Whether the process is traced and its new threads are held.
    bool isHolding() const { return m_holding; }
    // Threads started since the hold began, all of them still waiting.
    int held() const { return m_held; }
    // Waits (by the clock) until at least `count` threads are held.
    bool waitUntilHeld(int count, std::chrono::milliseconds timeout) const;
    // Lets every held thread go and stops tracing.
    void release();

private:
    void trace();
    // The process's id, once its child side has told it; -1 when released first.
    pid_t awaitLaunch();

    int m_told[2] = {-1, -1}; // the child tells its id
    int m_go[2] = {-1, -1}; // the tracer lets it exec
    std::atomic<bool> m_attached = false;
    std::atomic<bool> m_holdAsked = false;
    std::atomic<bool> m_holding = false;
    std::atomic<bool> m_holdFailed = false;
    std::atomic<bool> m_releasing = false;
    std::atomic<int> m_held = 0;
    std::thread m_tracer;
};
