#include <QMutex>
#include <QReadWriteLock>
#include <mutex>

std::timed_mutex handOver;
QMutex figures;
QReadWriteLock samples;

// Each way of taking a lock only if it is free: what the check must find.
bool takenIfFree()
{
    std::unique_lock lock(handOver, std::try_to_lock);
    if (handOver.try_lock())
        handOver.unlock();
    QMutex *pointer = &figures;
    const bool free = pointer->tryLock(5);
    return free || std::try_lock(figures, handOver) || samples.tryLockForRead()
        || handOver.try_lock_for(std::chrono::milliseconds(1));
}

// A lock waited for, and a function of one's own of that name: not for the check.
bool tryLock();
bool waitedFor()
{
    const std::lock_guard lock(handOver);
    return tryLock();
}
