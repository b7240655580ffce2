#include "app/OutputCapture.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qsizetype chunkSize = 4096;

void writeAll(int fd, const char *data, qsizetype size)
{
    // Pass-through is best effort: a short or failed write is not retried
    // beyond what an interrupted call needs.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= n;
    }
}

} // namespace

class OutputCaptureReader : public QObject
{
public:
    // The sink is called in `owner`'s thread. The owner stops this reader's
    // thread before it goes, so it outlives every chunk posted to it.
    OutputCaptureReader(int readFd, int passThrough, QObject *owner, OutputCapture::Sink sink,
                        OutputCapture::SinkThread sinkThread, std::atomic<bool> &stopped, std::atomic<bool> &busy)
        : m_readFd(readFd)
        , m_passThrough(passThrough)
        , m_owner(owner)
        , m_sink(std::move(sink))
        , m_sinkThread(sinkThread)
        , m_stopped(stopped)
        , m_busy(busy)
    {
    }

    void begin()
    {
        m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readOnce(); });
    }

    // Reads until the pipe is empty, passing through only: nobody listens any more.
    void drain()
    {
        delete m_notifier;
        m_notifier = nullptr;
        m_sink = nullptr;
        while (readOnce()) {}
    }

    // One read of at most 4096 bytes; false when nothing was read.
    bool readOnce()
    {
        // Busy before looking: a crash handler that stops this reader either
        // finds it idle or waits for the chunk it took to be passed on.
        m_busy = true;
        const bool done = m_stopped || !readChunk();
        m_busy = false;
        return !done;
    }

private:
    bool readChunk()
    {
        char buffer[chunkSize];
        const ssize_t n = ::read(m_readFd, buffer, sizeof buffer);
        if (n == 0) {
            if (m_notifier)
                m_notifier->setEnabled(false);
            return false;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                const QByteArray line = "copyLogs read error: " + QByteArray::number(errno) + '\n';
                writeAll(m_passThrough, line.constData(), line.size());
            }
            return false;
        }
        writeAll(m_passThrough, buffer, n);
        deliver(QByteArray(buffer, n));
        return true;
    }

    // A character cut in two by the read keeps its first bytes for the next
    // read; a chunk that is not UTF-8 even so is passed through but not logged.
    void deliver(const QByteArray &chunk)
    {
        QByteArray bytes = m_pending + chunk;
        const int tail = OutputCapture::incompleteUtf8Tail(bytes);
        m_pending = bytes.right(tail);
        bytes.chop(tail);
        if (bytes.isEmpty() || !m_sink)
            return;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return;
        if (m_sinkThread == OutputCapture::SinkThread::reader) {
            m_sink(text);
            return;
        }
        QMetaObject::invokeMethod(
            m_owner, [sink = m_sink, text] { sink(text); }, Qt::QueuedConnection);
    }

    int m_readFd;
    int m_passThrough;
    QObject *m_owner;
    OutputCapture::Sink m_sink;
    OutputCapture::SinkThread m_sinkThread;
    std::atomic<bool> &m_stopped;
    std::atomic<bool> &m_busy;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_pending;
};

OutputCapture::OutputCapture(QObject *parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("OutputCapture"));
}

OutputCapture::~OutputCapture()
{
    if (m_readFd < 0)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    for (qsizetype i = 0; i < m_targets.size(); ++i) {
        ::dup2(m_savedTargets.at(i), m_targets.at(i));
        ::close(m_savedTargets.at(i));
    }
    ::close(m_writeFd);
    QMetaObject::invokeMethod(
        m_reader, [reader = m_reader] { reader->drain(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_reader;
    ::close(m_readFd);
    ::close(m_originalFd);
}

bool OutputCapture::start(const QList<int> &targets, int passThrough, Sink sink, SinkThread sinkThread)
{
    if (m_readFd >= 0)
        return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    m_originalFd = ::fcntl(passThrough, F_DUPFD_CLOEXEC, 0);
    if (m_originalFd < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    ::fcntl(m_readFd, F_SETFL, ::fcntl(m_readFd, F_GETFL) | O_NONBLOCK);

    std::fflush(stdout);
    std::fflush(stderr);
    m_targets = targets;
    for (int target : targets) {
        m_savedTargets.append(::fcntl(target, F_DUPFD_CLOEXEC, 0));
        ::dup2(m_writeFd, target);
    }

    m_reader = new OutputCaptureReader(m_readFd, m_originalFd, this, std::move(sink), sinkThread, m_stopped, m_busy);
    m_reader->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_reader, [reader = m_reader] { reader->begin(); }, Qt::BlockingQueuedConnection);
    return true;
}

void OutputCapture::stopForCrash(int waitMs, void (*drained)(const char *, long, void *), void *context) noexcept
{
    if (m_readFd < 0)
        return;
    m_stopped = true;
    const timespec step{0, 1000 * 1000};
    for (int waited = 0; m_busy && waited < waitMs; ++waited)
        ::nanosleep(&step, nullptr);
    char buffer[chunkSize];
    for (;;) {
        const ssize_t n = ::read(m_readFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        writeAll(m_originalFd, buffer, n);
        if (drained)
            drained(buffer, long(n), context);
    }
}

int OutputCapture::incompleteUtf8Tail(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    for (int back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes.at(size - back));
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        int length = 1;
        if ((byte & 0xE0) == 0xC0)
            length = 2;
        else if ((byte & 0xF0) == 0xE0)
            length = 3;
        else if ((byte & 0xF8) == 0xF0)
            length = 4;
        return length > back ? back : 0;
    }
    return 0;
}
