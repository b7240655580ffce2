#include "app/KernelFigures.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace KernelFigures {

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::int64_t clockNs(clockid_t clock)
{
    timespec now = {};
    return clock_gettime(clock, &now) == 0 ? std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec : 0;
}

TaskStat readTaskStat(const char *taskPath)
{
    char path[128];
    std::snprintf(path, sizeof path, "%s/stat", taskPath);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[1024];
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size <= 0)
        return {};
    text[size] = '\0';
    // Fields are counted after the name, which may itself hold spaces: the
    // processor is the 39th, the faults that read from the disk the 12th.
    const char *at = std::strrchr(text, ')');
    if (!at)
        return {};
    // After ") " comes field 3.
    ++at;
    TaskStat stat;
    stat.blocked = at[1] == 'D';
    for (int field = 3; field < 39 && at; ++field) {
        at = std::strchr(at + 1, ' ');
        if (at && field + 1 == 12)
            stat.diskFaults = std::strtoll(at + 1, nullptr, 10);
    }
    if (at)
        stat.processor = std::atoi(at + 1);
    return stat;
}

std::int64_t tickNs()
{
    static const long tick = ::sysconf(_SC_CLK_TCK);
    return tick > 0 ? 1000000000 / tick : 0;
}

int readProcessor(const char *taskPath)
{
    return readTaskStat(taskPath).processor;
}

std::int64_t readMoves(const char *taskPath)
{
    char path[128];
    std::snprintf(path, sizeof path, "%s/sched", taskPath);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[2048];
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size <= 0)
        return -1;
    text[size] = '\0';
    const char *at = std::strstr(text, "se.nr_migrations");
    if (!at || !(at = std::strchr(at, ':')))
        return -1;
    return std::strtoll(at + 1, nullptr, 10);
}

bool readSchedstat(int fd, std::int64_t &running, std::int64_t &waiting)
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

std::int64_t readMachineBusyNs(int statFd)
{
    // "cpu  user nice system idle iowait irq softirq steal ...", in ticks, all
    // processors summed. Steal is the host's, not this machine's programs'.
    if (statFd < 0)
        return -1;
    char text[512];
    const ssize_t size = ::pread(statFd, text, sizeof text - 1, 0);
    if (size <= 0)
        return -1;
    text[size] = '\0';
    if (std::strncmp(text, "cpu ", 4) != 0)
        return -1;
    long long ticks[7] = {};
    const char *at = text + 4;
    for (long long &value : ticks) {
        char *end = nullptr;
        value = std::strtoll(at, &end, 10);
        if (end == at)
            return -1;
        at = end;
    }
    if (tickNs() <= 0)
        return -1;
    const long long busy = ticks[0] + ticks[1] + ticks[2] + ticks[5] + ticks[6];
    return std::int64_t(busy) * tickNs();
}

} // namespace KernelFigures
