#pragma once

#include <QElapsedTimer>

#include <fstream>

// How long the calling thread has been ready to run but waited for a processor
// so far, by the kernel's count (the second figure of its schedstat); 0 where
// the kernel does not tell it. On a machine whose every core is busy that
// waiting says how busy the machine is: a time the test judges leaves it out.
inline double threadWaitingMs()
{
    std::ifstream file("/proc/thread-self/schedstat");
    double runningNs = 0;
    double waitingNs = 0;
    if (!(file >> runningNs >> waitingNs))
        return 0;
    return waitingNs / 1e6;
}

// A stretch of the calling thread's time less its waiting for a processor: what
// the thread's own work and sleeps took.
class OwnClock
{
public:
    void start()
    {
        m_wall.start();
        m_waitingAtStart = threadWaitingMs();
    }
    // Read on the thread that started it.
    double elapsedMs() const { return double(m_wall.nsecsElapsed()) / 1e6 - (threadWaitingMs() - m_waitingAtStart); }
    // The waiting left out so far.
    double waitingMs() const { return threadWaitingMs() - m_waitingAtStart; }

private:
    QElapsedTimer m_wall;
    double m_waitingAtStart = 0;
};
