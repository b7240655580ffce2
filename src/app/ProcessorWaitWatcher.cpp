#include "app/ProcessorWaitWatcher.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// How often the watcher looks; also how long the thread must not have turned
// before it counts as standing still (its own turns come every millisecond).
constexpr auto poll = std::chrono::milliseconds(2);

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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
    if (m_schedstat < 0 || readWaiting() < 0) {
        stop();
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
        ++m_turn;
        m_turnAtNs = nowNs();
    }
    m_watcher = std::thread([this] { watch(); });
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
}

std::chrono::nanoseconds ProcessorWaitWatcher::turned()
{
    std::lock_guard lock(m_mutex);
    const std::int64_t waited = waitingInTurn();
    ++m_turn;
    m_turnAtNs = nowNs();
    return std::chrono::nanoseconds(waited);
}

std::chrono::nanoseconds ProcessorWaitWatcher::waitingSoFar() const
{
    std::lock_guard lock(m_mutex);
    return std::chrono::nanoseconds(waitingInTurn());
}

std::int64_t ProcessorWaitWatcher::waitingInTurn() const
{
    return m_readTurn == m_turn ? m_lastWaitingNs - m_firstWaitingNs : 0;
}

std::int64_t ProcessorWaitWatcher::readWaiting() const
{
    // "<ns running> <ns waiting to run> <slices>"; the kernel writes it anew at offset 0.
    char text[96];
    const ssize_t size = ::pread(m_schedstat, text, sizeof text - 1, 0);
    if (size <= 0)
        return -1;
    text[size] = '\0';
    char *end = nullptr;
    std::strtoll(text, &end, 10);
    if (end == text)
        return -1;
    const char *waiting = end;
    const long long value = std::strtoll(waiting, &end, 10);
    return end == waiting ? -1 : value;
}

void ProcessorWaitWatcher::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_wake.wait_for(lock, poll);
        if (m_stopping)
            break;
        if (nowNs() - m_turnAtNs < std::chrono::nanoseconds(poll).count())
            continue;
        const std::uint64_t turn = m_turn;
        lock.unlock();
        const std::int64_t waiting = readWaiting();
        lock.lock();
        // Turned meanwhile: the read may lie after the stall ended.
        if (waiting < 0 || m_turn != turn)
            continue;
        if (m_readTurn != turn) {
            m_readTurn = turn;
            m_firstWaitingNs = waiting;
        }
        m_lastWaitingNs = waiting;
    }
}
