// A process that, asked to end (SIGTERM), ends the way its first argument names
// after the milliseconds its second gives: "blocked" lies blocked in the kernel
// that long, as a parent waits there for the child it vforked; "blocked
// elsewhere" waits for a thread of its own that lies blocked so; "running" runs
// until it has had that much processor time, however busy the machine.
// It prints "ready" once it can be asked.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t asked = 0;

void ask(int)
{
    asked = 1;
}

timespec until = {};

void *blockUntil(void *)
{
    const pid_t child = vfork();
    if (child == 0) {
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return nullptr;
}

bool before(const timespec &now, const timespec &until)
{
    return now.tv_sec < until.tv_sec || (now.tv_sec == until.tv_sec && now.tv_nsec < until.tv_nsec);
}
} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    const bool elsewhere = std::strcmp(argv[1], "blocked elsewhere") == 0;
    const bool blocked = elsewhere || std::strcmp(argv[1], "blocked") == 0;
    const long ms = std::atol(argv[2]);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    std::signal(SIGTERM, ask);
    std::printf("ready\n");
    std::fflush(stdout);
    sigset_t none;
    sigemptyset(&none);
    while (!asked)
        sigsuspend(&none);
    const clockid_t clock = blocked ? CLOCK_MONOTONIC : CLOCK_PROCESS_CPUTIME_ID;
    clock_gettime(clock, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += (ms % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) {
        ++until.tv_sec;
        until.tv_nsec -= 1000000000;
    }
    if (elsewhere) {
        pthread_t thread;
        pthread_create(&thread, nullptr, blockUntil, nullptr);
        pthread_join(thread, nullptr);
        return 0;
    }
    if (blocked) {
        blockUntil(nullptr);
        return 0;
    }
    for (timespec now = {}; clock_gettime(clock, &now) == 0 && before(now, until);) {}
    return 0;
}
