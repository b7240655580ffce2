#include "notes/previewhelper/LinkPreviewLockdown.h"

#include <QDir>
#include <QList>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iterator>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <linux/futex.h>
#include <linux/keyctl.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace LinkPreviewLockdown {

namespace {

// Where a condition's value comes from: written in the table, or known only
// once the helper runs.
enum class Value : uint8_t {
    given,
    ownProcess, // this process's id
    ownThread, // the id of one of its threads; a condition per thread
};

// One argument's condition: (argument & mask) == value. An int argument is
// compared on its lower half only: the kernel never reads the upper one,
// whatever the caller left there.
struct Arg {
    unsigned index = 0;
    scmp_datum_t mask = 0; // 0: no condition
    scmp_datum_t value = 0;
    Value source = Value::given;
};

constexpr scmp_datum_t intMask = 0xffffffff;

// An int argument that is exactly this.
constexpr Arg is(unsigned index, long value)
{
    return {index, intMask, scmp_datum_t(value) & intMask};
}

// A flags argument with every bit of `required` set and no bit set beyond
// `required` and `optional`.
constexpr Arg flags(unsigned index, scmp_datum_t required, scmp_datum_t optional = 0)
{
    return {index, intMask & ~optional, required};
}

// A pointer or length argument that is 0 (a pointer: NULL), all 64 bits.
constexpr Arg none(unsigned index)
{
    return {index, ~scmp_datum_t(0), 0};
}

constexpr Arg ownProcess(unsigned index)
{
    return {index, intMask, 0, Value::ownProcess};
}

constexpr Arg ownThread(unsigned index)
{
    return {index, intMask, 0, Value::ownThread};
}

enum class Action : uint8_t {
    allow,
    refuse, // answered EPERM: a call libraries try and do without
};

enum class Build : uint8_t { every, sanitized };

// One form of a call that a helper may make: every condition holds. A call
// with several forms is let through in any of them.
struct Entry {
    int call;
    Action action;
    Build build;
    Arg args[4];
    const char *reason; // who makes it
    const char *open; // why the arguments left free reach nothing but the helper
};

constexpr auto allow = Action::allow;
constexpr auto refuse = Action::refuse;
constexpr auto every = Build::every;
constexpr auto sanitizer = Build::sanitized;

// A clock that the kernel encodes with a process or thread id (a negative
// id) is another process's or thread's CPU time, readable whoever owns it: a
// key press in the application shows in its CPU time. The helper reads only
// its own clocks, by their fixed ids.
//
// Every argument of every call is pinned to what the helper itself passes;
// what stays free is written beside it. Any other call, or any other form of
// these, ends the helper, on every thread.
constexpr Entry allowList[] = {
    // Its input and its answer.
    {SCMP_SYS(read), allow, every, {is(0, STDIN_FILENO)}, "the request and the bytes to read", "buffer, count: its own memory"},
    {SCMP_SYS(write), allow, every, {is(0, STDOUT_FILENO)}, "the answer", "buffer, count: its own memory"},
    {SCMP_SYS(write), allow, every, {is(0, STDERR_FILENO)}, "a sanitizer's report", "buffer, count: its own memory"},

    // Memory. No form makes memory executable, shares it with anyone or maps
    // a file; lengths are bounded by its memory limits.
    {SCMP_SYS(mmap),
     allow,
     every,
     {flags(2, 0, PROT_READ | PROT_WRITE), flags(3, MAP_PRIVATE | MAP_ANONYMOUS, MAP_NORESERVE | MAP_STACK), is(4, -1),
      none(5)},
     "memory for a page, a picture and their parse",
     "address, length: where and how much of its own"},
    {SCMP_SYS(mmap),
     allow,
     sanitizer,
     {flags(2, 0, PROT_READ | PROT_WRITE), flags(3, MAP_PRIVATE | MAP_ANONYMOUS, MAP_NORESERVE | MAP_STACK | MAP_FIXED),
      is(4, -1), none(5)},
     "the sanitizer's allocator, inside the space it reserved",
     "address, length: where and how much of its own"},
    {SCMP_SYS(munmap), allow, every, {}, "that memory given back", "address, length: unmapping its own memory harms only itself"},
    {SCMP_SYS(mremap),
     allow,
     every,
     {flags(3, MREMAP_MAYMOVE)},
     "a growing buffer moved",
     "address, lengths: its own mappings, their protection kept; the new address is read only with MREMAP_FIXED"},
    {SCMP_SYS(brk), allow, every, {}, "the allocator's heap", "the heap's end: within its address-space limit"},
    {SCMP_SYS(madvise),
     allow,
     every,
     {is(2, MADV_DONTNEED)},
     "the allocator releasing pages it keeps",
     "address, length: pages of its own, emptied"},
    {SCMP_SYS(madvise),
     allow,
     sanitizer,
     {is(2, MADV_NOHUGEPAGE)},
     "the sanitizer's shadow of new memory",
     "address, length: pages of its own, kept small"},
    {SCMP_SYS(madvise),
     allow,
     sanitizer,
     {is(2, MADV_DONTDUMP)},
     "the sanitizer's shadow of new memory",
     "address, length: pages of its own, left out of a core file"},
    {SCMP_SYS(mprotect),
     allow,
     every,
     {flags(2, 0, PROT_READ | PROT_WRITE)},
     "a thread's stack guard; the allocator's heap",
     "address, length: its own pages, never made executable"},

    // Locks between its threads. A private futex is keyed by this process's
    // memory and wakes no one else; a shared one on a page of a file mapped
    // in by others too could.
    {SCMP_SYS(futex),
     allow,
     every,
     {is(1, FUTEX_WAIT_PRIVATE)},
     "a lock or a condition waited for",
     "address, value, time-out: its own memory and its own wait"},
    {SCMP_SYS(futex), allow, every, {is(1, FUTEX_WAKE_PRIVATE)}, "a waiting thread woken", "address, count: its own"},
    {SCMP_SYS(futex),
     allow,
     every,
     {is(1, FUTEX_WAKE_OP_PRIVATE)},
     "a semaphore released, its waiters woken",
     "two addresses, counts, the operation: on its own memory"},
    {SCMP_SYS(futex),
     allow,
     every,
     {is(1, FUTEX_WAIT_BITSET_PRIVATE)},
     "a wait with a deadline",
     "address, value, deadline, bits: its own memory and its own wait"},
    {SCMP_SYS(futex),
     allow,
     every,
     {is(1, FUTEX_WAIT_BITSET_PRIVATE | FUTEX_CLOCK_REALTIME)},
     "a wait with a deadline on the wall clock",
     "address, value, deadline, bits: its own memory and its own wait"},
    {SCMP_SYS(sched_yield), allow, every, {}, "a spinning lock giving way", "no arguments"},

    // Time: its own clocks only.
    {SCMP_SYS(clock_gettime),
     allow,
     every,
     {is(0, CLOCK_REALTIME)},
     "the time of day, where the vDSO does not answer",
     "the result: its own memory"},
    {SCMP_SYS(clock_gettime),
     allow,
     every,
     {is(0, CLOCK_MONOTONIC)},
     "time passing, where the vDSO does not answer",
     "the result: its own memory"},
    {SCMP_SYS(clock_gettime),
     allow,
     every,
     {is(0, CLOCK_BOOTTIME)},
     "time passing, asleep included",
     "the result: its own memory"},
    {SCMP_SYS(clock_gettime), allow, every, {is(0, CLOCK_PROCESS_CPUTIME_ID)}, "its own CPU time", "the result: its own memory"},
    {SCMP_SYS(clock_gettime),
     allow,
     every,
     {is(0, CLOCK_THREAD_CPUTIME_ID)},
     "the calling thread's CPU time",
     "the result: its own memory"},
    {SCMP_SYS(clock_nanosleep),
     allow,
     every,
     {is(0, CLOCK_REALTIME), flags(1, 0, TIMER_ABSTIME)},
     "sleep(), a timed wait",
     "the time and what is left: its own memory"},
    {SCMP_SYS(clock_nanosleep),
     allow,
     every,
     {is(0, CLOCK_MONOTONIC), flags(1, 0, TIMER_ABSTIME)},
     "a timed wait",
     "the time and what is left: its own memory"},
    {SCMP_SYS(nanosleep), allow, every, {}, "a timed wait", "the time and what is left: its own memory"},
    {SCMP_SYS(gettimeofday),
     allow,
     every,
     {},
     "the time of day, where the vDSO does not answer",
     "the result and the time zone: its own memory"},

    // Signals, to itself.
    {SCMP_SYS(rt_sigaction),
     allow,
     every,
     {is(0, SIGABRT)},
     "abort() putting back the default action",
     "the action, the former one, the size: its own, for its own abort"},
    {SCMP_SYS(rt_sigprocmask),
     allow,
     every,
     {},
     "its own signal mask; abort() and raise()",
     "how, the set, the former one: a thread's own mask; what bounds it, SIGKILL, cannot be blocked"},
    {SCMP_SYS(rt_sigreturn), allow, every, {}, "the end of a handler", "no arguments: the frame on its own stack"},
    {SCMP_SYS(sigaltstack), allow, every, {}, "a handler's own stack", "the stack and the former one: its own memory"},
    {SCMP_SYS(getpid), allow, every, {}, "its own id", "no arguments"},
    {SCMP_SYS(gettid), allow, every, {}, "its own thread's id", "no arguments"},
    {SCMP_SYS(tgkill), allow, every, {ownProcess(0), ownThread(1), is(2, SIGABRT)}, "abort() raising SIGABRT at itself", "none"},
    {SCMP_SYS(exit), allow, every, {}, "a thread's end", "the status: its own"},
    {SCMP_SYS(exit_group), allow, every, {}, "its end", "the status: its own"},
    {SCMP_SYS(sched_getaffinity), allow, every, {is(0, 0)}, "how many processors to decode on", "size, result: its own memory"},
    {SCMP_SYS(prlimit64),
     allow,
     every,
     {is(0, 0), none(2)},
     "its own limits, read, never set",
     "which limit, the result: its own, read"},

    // Asked by libraries that go on without them: refused, whatever the arguments.
    {SCMP_SYS(open), refuse, every, {}, "a file a library looks for", "refused whatever they are"},
    {SCMP_SYS(openat), refuse, every, {}, "a file a library looks for", "refused whatever they are"},
    {SCMP_SYS(readlink), refuse, every, {}, "a sanitizer finding its program's path", "refused whatever they are"},
};

// The threads the helper has: the filter goes on once they are started, and no
// more can start under it.
QList<scmp_datum_t> ownThreads()
{
    QList<scmp_datum_t> threads;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &name : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qulonglong id = name.toULongLong(&number);
        if (number)
            threads.append(scmp_datum_t(id));
    }
    // Without /proc, the calling thread at least.
    const scmp_datum_t calling = scmp_datum_t(::gettid());
    if (!threads.contains(calling))
        threads.append(calling);
    return threads;
}

} // namespace

bool joinEmptyKeyring()
{
    // A kernel without keys has none to reach.
    return ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) >= 0 || errno == ENOSYS;
}

bool lockDown()
{
    // No key of the person's session is reachable by name, should a key call
    // ever be let through.
    if (!joinEmptyKeyring())
        return false;
#ifdef __SANITIZE_ADDRESS__
    // The leak check at exit stops the process's threads by tracing them from
    // a process of its own, which the filter forbids: it is taken now, once,
    // and not at exit.
    __lsan_do_leak_check();
#endif
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter)
        return false;
    bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 1) == 0
        && seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) == 0
        // Every thread of the process, those Qt has started already too.
        && seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    const scmp_datum_t self = scmp_datum_t(::getpid());
    const QList<scmp_datum_t> threads = ownThreads();
    for (const Entry &entry : allowList) {
        if (entry.build == Build::sanitized && !sanitized)
            continue;
        const uint32_t action = entry.action == Action::allow ? SCMP_ACT_ALLOW : SCMP_ACT_ERRNO(EPERM);
        // One rule per thread where a condition names one.
        const bool perThread = std::any_of(std::begin(entry.args), std::end(entry.args),
                                           [](const Arg &arg) { return arg.source == Value::ownThread; });
        for (const scmp_datum_t thread : perThread ? threads : QList<scmp_datum_t>{0}) {
            std::vector<scmp_arg_cmp> conditions;
            for (const Arg &arg : entry.args) {
                if (arg.mask == 0)
                    continue;
                const scmp_datum_t value = arg.source == Value::ownProcess ? self
                    : arg.source == Value::ownThread                       ? thread
                                                                           : arg.value;
                conditions.push_back(SCMP_CMP(arg.index, SCMP_CMP_MASKED_EQ, arg.mask, value & arg.mask));
            }
            ok = ok
                && seccomp_rule_add_array(filter, action, entry.call, unsigned(conditions.size()), conditions.data())
                    == 0;
        }
    }
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

} // namespace LinkPreviewLockdown
