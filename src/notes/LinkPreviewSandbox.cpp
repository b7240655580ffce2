#include "notes/LinkPreviewSandbox.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cerrno>
#include <initializer_list>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
// helper can write to and which goes when the application ends.
QString emptyHome()
{
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quillovane-link-preview-XXXXXX"));
    return home.isValid() ? home.path() : QStringLiteral("/nonexistent");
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

bool lockDown()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter)
        return false;
    const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
    bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 1) == 0
        // Every thread of the process, those Qt has started already too.
        && seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    const auto refuseAll = [&](std::initializer_list<int> calls) {
        for (const int call : calls)
            ok = ok && seccomp_rule_add(filter, refuse, call, 0) == 0;
    };
    // Files: opened, or changed by name without being opened. io_uring would
    // open them without a system call this filter sees.
    refuseAll({SCMP_SYS(open),
               SCMP_SYS(openat),
               SCMP_SYS(openat2),
               SCMP_SYS(creat),
               SCMP_SYS(open_by_handle_at),
               SCMP_SYS(name_to_handle_at),
               SCMP_SYS(truncate),
               SCMP_SYS(unlink),
               SCMP_SYS(unlinkat),
               SCMP_SYS(rename),
               SCMP_SYS(renameat),
               SCMP_SYS(renameat2),
               SCMP_SYS(link),
               SCMP_SYS(linkat),
               SCMP_SYS(symlink),
               SCMP_SYS(symlinkat),
               SCMP_SYS(mkdir),
               SCMP_SYS(mkdirat),
               SCMP_SYS(rmdir),
               SCMP_SYS(mknod),
               SCMP_SYS(mknodat),
               SCMP_SYS(chmod),
               SCMP_SYS(fchmodat),
               SCMP_SYS(chown),
               SCMP_SYS(lchown),
               SCMP_SYS(fchownat),
               SCMP_SYS(io_uring_setup),
               SCMP_SYS(io_uring_enter),
               SCMP_SYS(io_uring_register)});
    // Programs and other processes.
    refuseAll({SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv),
               SCMP_SYS(process_vm_writev), SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(socketpair)});
    // A clone is a thread when it shares the thread group; anything else is a
    // new process. clone3 passes its flags where no filter can read them: told
    // it does not exist, the C library starts threads with clone.
    ok = ok && seccomp_rule_add(filter, refuse, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)) == 0;
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    // Sockets: IPv4 and IPv6 only, streams for the fetch and datagrams for the
    // resolver's questions; no local, netlink, packet or raw socket.
    constexpr int families = 64;
    for (int family = 0; family < families; ++family) {
        if (family == AF_INET || family == AF_INET6)
            continue;
        ok = ok && seccomp_rule_add(filter, refuse, SCMP_SYS(socket), 1, SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(family))) == 0;
    }
    ok = ok && seccomp_rule_add(filter, refuse, SCMP_SYS(socket), 1, SCMP_A0(SCMP_CMP_GE, families)) == 0;
    constexpr int typeMask = 0xf; // the type without SOCK_NONBLOCK and SOCK_CLOEXEC
    for (const int family : {AF_INET, AF_INET6}) {
        for (int type = 0; type <= typeMask; ++type) {
            if (type == SOCK_STREAM || type == SOCK_DGRAM)
                continue;
            ok = ok
                && seccomp_rule_add(filter, refuse, SCMP_SYS(socket), 2, SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(family)),
                                    SCMP_A1(SCMP_CMP_MASKED_EQ, typeMask, scmp_datum_t(type)))
                    == 0;
        }
    }
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

} // namespace LinkPreviewSandbox
