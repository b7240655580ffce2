#include "notes/previewhelper/LinkPreviewLockdown.h"

#include <cerrno>
#include <initializer_list>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <linux/keyctl.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace LinkPreviewLockdown {

namespace {

// A sanitizer build's helper needs what its runtime asks of the system.
#ifdef __SANITIZE_ADDRESS__
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

} // namespace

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

} // namespace LinkPreviewLockdown
