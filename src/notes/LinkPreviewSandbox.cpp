#include "notes/LinkPreviewSandbox.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cerrno>
#include <initializer_list>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/keyctl.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace LinkPreviewSandbox {

namespace {

// AddressSanitizer reserves terabytes of address space for its shadow memory as
// a program starts: under any limit of it a sanitizer build's helper could not
// start. The CPU limit and the kill at the deadline bound that helper still.
#ifdef __SANITIZE_ADDRESS__
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The helpers' HOME: one empty folder per run of the application, which no
// helper can write to. Made with the first helper and removed once the helpers
// have ended: the application ends without running static destructors.
QMutex homeLock;
QTemporaryDir *home = nullptr;

QString emptyHome()
{
    QMutexLocker lock(&homeLock);
    if (!home)
        home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/quillovane-link-preview-XXXXXX"));
    return home->isValid() ? home->path() : QStringLiteral("/nonexistent");
}

QProcessEnvironment helperEnvironment()
{
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    for (const QString &name : inherited.keys()) {
        if (name == QLatin1String("PATH") || name == QLatin1String("LANG") || name == QLatin1String("TZ")
            || name.startsWith(QLatin1String("LC_")))
            environment.insert(name, inherited.value(name));
    }
    environment.insert(QStringLiteral("HOME"), emptyHome());
    if (sanitized) {
        // A sanitizer build's helper reports to the tests as the application does.
        for (const QString name :
             {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("LSAN_OPTIONS")}) {
            if (inherited.contains(name))
                environment.insert(name, inherited.value(name));
        }
    }
    return environment;
}

// The tasks running on the machine now, every user's: a bound above this
// user's own, which the process limit counts against.
rlim_t tasksRunning()
{
    QFile loadAverage(QStringLiteral("/proc/loadavg"));
    if (!loadAverage.open(QIODevice::ReadOnly))
        return 0;
    // "0.10 0.20 0.30 running/total last-pid"
    const QList<QByteArray> fields = loadAverage.readAll().split(' ');
    return rlim_t(fields.value(3).split('/').value(1).toULongLong());
}

} // namespace

void removeHelperHome()
{
    QMutexLocker lock(&homeLock);
    delete home;
    home = nullptr;
}

void prepareHelper(QProcess &process, rlim_t addressSpace, rlim_t cpuSeconds)
{
    process.setProcessEnvironment(helperEnvironment());
    // The limit counts every process and thread of the user, those running
    // already too: room for the helper's own threads above what runs now, and
    // no more. The filter refuses new processes anyway; this bounds threads.
    const rlim_t tasks = tasksRunning();
    const rlim_t processes = tasks > 0 ? tasks + 256 : RLIM_INFINITY;
    process.setChildProcessModifier([processes, addressSpace, cpuSeconds] {
        // Only async-signal-safe calls here: this runs between fork and exec.
        // Every descriptor but the three standard ones goes at exec; Qt's own
        // pipe that reports a failed start is closed at exec already.
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            rlimit files{};
            ::getrlimit(RLIMIT_NOFILE, &files);
            const int last = files.rlim_cur == RLIM_INFINITY || files.rlim_cur > 65536 ? 65536 : int(files.rlim_cur);
            for (int fd = 3; fd < last; ++fd)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        const rlimit noFiles{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &noFiles);
        const rlimit tasksLimit{processes, processes};
        ::setrlimit(RLIMIT_NPROC, &tasksLimit);
        if (!sanitized) {
            const rlimit space{addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &space);
        }
        const rlimit cpuTime{cpuSeconds, cpuSeconds + 1};
        ::setrlimit(RLIMIT_CPU, &cpuTime);
        // A page that crashes the helper leaves no core file behind.
        const rlimit core{0, 0};
        ::setrlimit(RLIMIT_CORE, &core);
        // Should the application end without killing it, the helper goes too.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
}

namespace {

// What an entry lets through.
enum class Rule : uint8_t {
    any, // whatever the arguments
    readInput, // from the standard input only
    writeOutput, // to the standard output or error only
    privateMemory, // mmap: anonymous, not shared, not executable
    notExecutable, // mprotect: never executable
    self, // first argument: this process's id
    selfAsZero, // first argument 0, this process; prlimit64 reading only
    refused, // answered EPERM: a call libraries try and do without
};

enum class Build : uint8_t { every, sanitized };

struct Entry {
    int call;
    Rule rule;
    Build build;
    const char *reason;
};

// Everything a helper may ask of the system once it reads a stranger's bytes.
// Any other call ends it, on every thread: whatever runs in it can answer and
// nothing else.
constexpr Entry allowList[] = {
    {SCMP_SYS(read), Rule::readInput, Build::every, "the request and the bytes to read"},
    {SCMP_SYS(write), Rule::writeOutput, Build::every, "the answer; a sanitizer's report"},
    {SCMP_SYS(mmap), Rule::privateMemory, Build::every, "memory for a page, a picture and their parse"},
    {SCMP_SYS(munmap), Rule::any, Build::every, "that memory given back"},
    {SCMP_SYS(mremap), Rule::any, Build::every, "a growing buffer moved"},
    {SCMP_SYS(brk), Rule::any, Build::every, "the allocator's heap"},
    {SCMP_SYS(madvise), Rule::any, Build::every, "the allocator releasing pages it keeps"},
    {SCMP_SYS(mprotect), Rule::notExecutable, Build::every, "a thread's stack guard; the allocator's arenas"},
    {SCMP_SYS(futex), Rule::any, Build::every, "locks and waits between the decoding threads"},
    {SCMP_SYS(sched_yield), Rule::any, Build::every, "a spinning lock giving way"},
    {SCMP_SYS(clock_gettime), Rule::any, Build::every, "time, where the vDSO does not answer"},
    {SCMP_SYS(clock_nanosleep), Rule::any, Build::every, "a timed wait"},
    {SCMP_SYS(nanosleep), Rule::any, Build::every, "a timed wait"},
    {SCMP_SYS(gettimeofday), Rule::any, Build::every, "time, where the vDSO does not answer"},
    {SCMP_SYS(rt_sigaction), Rule::any, Build::every, "its own signal handlers"},
    {SCMP_SYS(rt_sigprocmask), Rule::any, Build::every, "its own signal mask"},
    {SCMP_SYS(rt_sigreturn), Rule::any, Build::every, "the end of a handler"},
    {SCMP_SYS(sigaltstack), Rule::any, Build::every, "a handler's own stack"},
    {SCMP_SYS(getpid), Rule::any, Build::every, "its own id"},
    {SCMP_SYS(gettid), Rule::any, Build::every, "its own thread's id"},
    {SCMP_SYS(tgkill), Rule::self, Build::every, "abort() raising a signal at itself"},
    {SCMP_SYS(kill), Rule::self, Build::every, "a signal to itself"},
    {SCMP_SYS(exit), Rule::any, Build::every, "a thread's end"},
    {SCMP_SYS(exit_group), Rule::any, Build::every, "its end"},
    {SCMP_SYS(sched_getaffinity), Rule::selfAsZero, Build::every, "how many processors to decode on"},
    {SCMP_SYS(prlimit64), Rule::selfAsZero, Build::every, "its own limits, read, never set"},
    // Asked by libraries that go on without them.
    {SCMP_SYS(open), Rule::refused, Build::every, "a file a library looks for"},
    {SCMP_SYS(openat), Rule::refused, Build::every, "a file a library looks for"},
    {SCMP_SYS(readlink), Rule::refused, Build::every, "a sanitizer finding its program's path"},
};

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
    // An int argument: its upper half is whatever the caller left there.
    constexpr scmp_datum_t intMask = 0xffffffff;
    for (const Entry &entry : allowList) {
        if (entry.build == Build::sanitized && !sanitized)
            continue;
        const auto add = [&](uint32_t action, std::initializer_list<scmp_arg_cmp> arguments) {
            ok = ok
                && seccomp_rule_add_array(filter, action, entry.call, unsigned(arguments.size()), arguments.begin()) == 0;
        };
        switch (entry.rule) {
        case Rule::any:
            add(SCMP_ACT_ALLOW, {});
            break;
        case Rule::readInput:
            add(SCMP_ACT_ALLOW, {SCMP_A0(SCMP_CMP_MASKED_EQ, intMask, STDIN_FILENO)});
            break;
        case Rule::writeOutput:
            add(SCMP_ACT_ALLOW, {SCMP_A0(SCMP_CMP_MASKED_EQ, intMask, STDOUT_FILENO)});
            add(SCMP_ACT_ALLOW, {SCMP_A0(SCMP_CMP_MASKED_EQ, intMask, STDERR_FILENO)});
            break;
        case Rule::privateMemory:
            add(SCMP_ACT_ALLOW,
                {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0), SCMP_A3(SCMP_CMP_MASKED_EQ, MAP_SHARED, 0),
                 SCMP_A4(SCMP_CMP_MASKED_EQ, intMask, intMask)});
            break;
        case Rule::notExecutable:
            add(SCMP_ACT_ALLOW, {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
            break;
        case Rule::self:
            add(SCMP_ACT_ALLOW, {SCMP_A0(SCMP_CMP_MASKED_EQ, intMask, self)});
            break;
        case Rule::selfAsZero:
            if (entry.call == SCMP_SYS(prlimit64))
                add(SCMP_ACT_ALLOW, {SCMP_A0(SCMP_CMP_MASKED_EQ, intMask, 0), SCMP_A2(SCMP_CMP_EQ, 0)});
            else
                add(SCMP_ACT_ALLOW, {SCMP_A0(SCMP_CMP_MASKED_EQ, intMask, 0)});
            break;
        case Rule::refused:
            add(SCMP_ACT_ERRNO(EPERM), {});
            break;
        }
    }
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

} // namespace LinkPreviewSandbox
