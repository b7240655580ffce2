#include "notes/LinkPreviewSandbox.h"

#include "notes/previewhelper/LinkPreviewLockdown.h"

#include <QDir>
#include <QList>
#include <QFile>
#include <QMutex>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace LinkPreviewSandbox {

namespace {

// AddressSanitizer reserves terabytes of address space for its shadow memory as
// a program starts: under any limit of it a sanitizer build's helper could not
// start. The CPU limit and the kill at the deadline bound that helper still.
using LinkPreviewLockdown::sanitized;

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
    addressSpace = std::min(addressSpace, maxAddressSpace);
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

} // namespace LinkPreviewSandbox
