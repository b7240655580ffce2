#include "app/LogCapture.h"

#include "app/LogStoreVM.h"

#include <QDateTime>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

std::atomic<LogCapture *> crashCapture = nullptr;

constexpr int fatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// What the signals did before, put back when the capture ends.
struct sigaction previousActions[std::size(fatalSignals)];

// How long a crash waits for a reader to finish the chunk it has taken.
constexpr int crashWaitMs = 500;

} // namespace

LogCapture::LogCapture(QObject *parent)
    : QObject(parent)
{
}

LogCapture::~LogCapture()
{
    LogCapture *self = this;
    if (!crashCapture.compare_exchange_strong(self, nullptr))
        return;
    for (std::size_t i = 0; i < std::size(fatalSignals); ++i)
        ::sigaction(fatalSignals[i], &previousActions[i], nullptr);
}

bool LogCapture::start()
{
    // A write to a pipe nobody reads any more fails instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (!m_out.start(
            {STDOUT_FILENO}, STDOUT_FILENO, [this](const QString &text) { take(text, m_outLine); },
            OutputCapture::SinkThread::reader))
        return false;
    // Standard error stays standard error: a terminal, or whoever started the
    // process, tells the two apart.
    m_err.start(
        {STDERR_FILENO}, STDERR_FILENO, [this](const QString &text) { take(text, m_errLine); },
        OutputCapture::SinkThread::reader);
#ifdef __SANITIZE_ADDRESS__
    // A sanitizer's report ends the process at once, with the reader's part of it
    // still in the pipe: it goes straight to where standard error went before,
    // through a descriptor of its own that outlives the capture (leaks are told
    // at exit).
    if (const int reports = m_err.isRunning() ? ::fcntl(m_err.originalFd(), F_DUPFD_CLOEXEC, 3) : -1; reports >= 0)
        __sanitizer_set_report_fd(reinterpret_cast<void *>(std::intptr_t(reports)));
#endif
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    m_utcOffset = QDateTime::currentDateTime().offsetFromUtc();

    LogCapture *none = nullptr;
    if (crashCapture.compare_exchange_strong(none, this)) {
        struct sigaction action = {};
        action.sa_handler = &LogCapture::flushOnFatalSignal;
        sigemptyset(&action.sa_mask);
        // Once: the signal raised again at the end takes its usual course.
        action.sa_flags = SA_RESETHAND;
        for (std::size_t i = 0; i < std::size(fatalSignals); ++i)
            ::sigaction(fatalSignals[i], &action, &previousActions[i]);
    }
    return true;
}

void LogCapture::setLogStore(LogStoreVM *logStore)
{
    QMutexLocker locker(&m_mutex);
    if (m_logStore)
        disconnect(m_logStore, nullptr, this, nullptr);
    m_logStore = logStore;
    m_crashLogFd = logStore ? logStore->fileDescriptor() : -1;
    if (!logStore)
        return;
    // Before the store's members go, and never while a reader writes to it.
    connect(logStore, &LogStoreVM::closing, this, &LogCapture::forgetLogStore, Qt::DirectConnection);
    for (const Held &held : std::as_const(m_held))
        logStore->append(held.text, held.at);
    m_held.clear();
    m_heldCharacters = 0;
}

void LogCapture::forgetLogStore()
{
    QMutexLocker locker(&m_mutex);
    m_logStore = nullptr;
    m_crashLogFd = -1;
}

void LogCapture::take(const QString &text, QString &unfinishedLine)
{
    QMutexLocker locker(&m_mutex);
    // A read takes whatever the pipe holds: two lines printed close together came
    // as one text, and the second went into the log without a time of its own.
    // Each line is an entry; a piece without its end waits for the rest.
    unfinishedLine += text;
    qsizetype start = 0;
    for (qsizetype end = unfinishedLine.indexOf(QLatin1Char('\n')); end >= 0;
         end = unfinishedLine.indexOf(QLatin1Char('\n'), start)) {
        record(unfinishedLine.mid(start, end + 1 - start));
        start = end + 1;
    }
    unfinishedLine.remove(0, start);
}

void LogCapture::record(const QString &text)
{
    if (m_logStore) {
        m_utcOffset = QDateTime::currentDateTime().offsetFromUtc();
        m_logStore->append(text);
        return;
    }
    if (m_heldCharacters + text.size() > maxHeldCharacters)
        return;
    m_heldCharacters += text.size();
    m_held.append({QTime::currentTime(), text});
}

// Runs in a signal handler: only calls that are safe there, no allocation, no lock.
void LogCapture::writeCrashEntry(const char *bytes, long size, void *capture)
{
    const int fd = static_cast<LogCapture *>(capture)->m_crashLogFd;
    if (fd < 0)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long local = (static_cast<long long>(now.tv_sec) + static_cast<LogCapture *>(capture)->m_utcOffset)
        % 86400;
    const long long seconds = local < 0 ? local + 86400 : local;
    const int parts[] = {int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60)};
    // "[HH:mm:ss] ", the entry's own form for a time of day.
    char prefix[] = "[00:00:00] ";
    for (int i = 0; i < 3; ++i) {
        prefix[1 + 3 * i] = char('0' + parts[i] / 10);
        prefix[2 + 3 * i] = char('0' + parts[i] % 10);
    }
    const auto put = [fd](const char *data, long length) {
        while (length > 0) {
            const ssize_t n = ::write(fd, data, size_t(length));
            if (n <= 0)
                return;
            data += n;
            length -= n;
        }
    };
    put(prefix, long(sizeof prefix - 1));
    put(bytes, size);
    put("\n", 1);
}

void LogCapture::flushOnFatalSignal(int signal)
{
    const int savedErrno = errno;
    if (LogCapture *capture = crashCapture.load()) {
        capture->m_err.stopForCrash(crashWaitMs, &LogCapture::writeCrashEntry, capture);
        capture->m_out.stopForCrash(crashWaitMs, &LogCapture::writeCrashEntry, capture);
    }
    errno = savedErrno;
    // The handler was reset on entry: raised again, the signal ends the process
    // as it would have, core and exit status included, once this returns.
    ::raise(signal);
}
