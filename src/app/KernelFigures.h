#pragma once

#include <cstdint>
#include <time.h>

// What the kernel tells of threads, processes and the machine in /proc, read
// without allocating: the stall meter reads it every few milliseconds, also while
// the thread it measures stands still.
namespace KernelFigures {

std::int64_t nowNs();
// A clock's reading in ns; 0 where it cannot be read.
std::int64_t clockNs(clockid_t clock);

// From a thread's or process's stat: the processor it last ran on, or is queued
// for while it waits, its page faults that read from the disk, and whether it is
// blocked in the kernel.
struct TaskStat {
    int processor = -1;
    std::int64_t diskFaults = -1;
    // Asleep in the kernel where no signal wakes it: most often on the disk.
    bool blocked = false;
};
// `taskPath`: "/proc/<pid>" or a thread's folder under it.
TaskStat readTaskStat(const char *taskPath);
int readProcessor(const char *taskPath);
// How many times the kernel has moved a thread to another processor, from the
// scheduler's account of it; -1 where the kernel keeps none.
std::int64_t readMoves(const char *taskPath);

// An open schedstat file's time running and time waiting to run, in ns.
bool readSchedstat(int fd, std::int64_t &running, std::int64_t &waiting);
// From an open /proc/stat: how long the machine's processors have been busy so
// far, summed; -1 when not told.
std::int64_t readMachineBusyNs(int statFd);
// The length of the kernel's tick, in which it counts processors' time; 0 when not told.
std::int64_t tickNs();

} // namespace KernelFigures
