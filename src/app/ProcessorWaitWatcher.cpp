#include "app/ProcessorWaitWatcher.h"

#include <cstdio>
#include <dirent.h>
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
    m_watchedTid = int(::gettid());
    if (m_serverPid > 0) {
        std::snprintf(path, sizeof path, "/proc/%d/schedstat", int(m_serverPid));
        m_serverStat = ::open(path, O_RDONLY | O_CLOEXEC);
    }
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
    if (m_serverStat >= 0)
        ::close(m_serverStat);
    m_serverStat = -1;
}

std::chrono::nanoseconds ProcessorWaitWatcher::turned()
{
    std::lock_guard lock(m_mutex);
    const std::int64_t waited = waitingInTurn();
    m_lastMeanwhile = Meanwhile();
    if (m_readTurn == m_turn) {
        if (m_serverRead) {
            m_lastMeanwhile.serverRunningNs = m_serverLast[0] - m_serverFirst[0];
            m_lastMeanwhile.serverWaitingNs = m_serverLast[1] - m_serverFirst[1];
        }
        for (const auto &[tid, last] : m_othersLast) {
            const auto first = m_othersFirst.find(tid);
            if (first != m_othersFirst.end())
                m_lastMeanwhile.othersWaitingNs += last - first->second;
        }
    }
    ++m_turn;
    m_turnAtNs = nowNs();
    return std::chrono::nanoseconds(waited);
}

std::chrono::nanoseconds ProcessorWaitWatcher::waitingSoFar() const
{
    std::lock_guard lock(m_mutex);
    return std::chrono::nanoseconds(waitingInTurn());
}

ProcessorWaitWatcher::Meanwhile ProcessorWaitWatcher::lastMeanwhile() const
{
    std::lock_guard lock(m_mutex);
    return m_lastMeanwhile;
}

bool ProcessorWaitWatcher::readFigures(int fd, std::int64_t &running, std::int64_t &waiting)
{
    // "<ns running> <ns waiting to run> <slices>"; the kernel writes it anew at offset 0.
    char text[96];
    const ssize_t size = ::pread(fd, text, sizeof text - 1, 0);
    if (size <= 0)
        return false;
    text[size] = '\0';
    char *end = nullptr;
    running = std::strtoll(text, &end, 10);
    if (end == text)
        return false;
    const char *from = end;
    waiting = std::strtoll(from, &end, 10);
    return end != from;
}

void ProcessorWaitWatcher::readOthers(std::map<int, std::int64_t> &waiting) const
{
    waiting.clear();
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return;
    const int self = int(::gettid());
    while (const dirent *entry = ::readdir(tasks)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0 || tid == self || tid == m_watchedTid)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::int64_t running = 0;
        std::int64_t waited = 0;
        if (readFigures(fd, running, waited))
            waiting[tid] = waited;
        ::close(fd);
    }
    ::closedir(tasks);
}

std::int64_t ProcessorWaitWatcher::waitingInTurn() const
{
    return m_readTurn == m_turn ? m_lastWaitingNs - m_firstWaitingNs : 0;
}

std::int64_t ProcessorWaitWatcher::readWaiting() const
{
    std::int64_t running = 0;
    std::int64_t waiting = 0;
    return readFigures(m_schedstat, running, waiting) ? waiting : -1;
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
        std::int64_t server[2] = {0, 0};
        const bool serverRead = m_serverStat >= 0 && readFigures(m_serverStat, server[0], server[1]);
        std::map<int, std::int64_t> others;
        readOthers(others);
        lock.lock();
        // Turned meanwhile: the read may lie after the stall ended.
        if (waiting < 0 || m_turn != turn)
            continue;
        if (m_readTurn != turn) {
            m_readTurn = turn;
            m_firstWaitingNs = waiting;
            m_serverRead = serverRead;
            m_serverFirst[0] = server[0];
            m_serverFirst[1] = server[1];
            m_othersFirst = others;
            m_othersLast.clear();
        }
        m_lastWaitingNs = waiting;
        m_serverRead = m_serverRead && serverRead;
        m_serverLast[0] = server[0];
        m_serverLast[1] = server[1];
        // A thread that ends within the stall keeps the waiting last read of it,
        // and one born within it waited only within it.
        for (const auto &[tid, waited] : others) {
            m_othersFirst.try_emplace(tid, 0);
            m_othersLast[tid] = waited;
        }
    }
}
