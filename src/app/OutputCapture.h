#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class OutputCaptureReader;

// Redirects file descriptors (the process's standard output and standard error)
// into a pipe. A thread of its own reads the pipe in chunks of at most 4096
// bytes, passes every chunk on unchanged to a duplicate of the descriptor output
// went to before, and hands each chunk's text to a sink on the sink's thread.
// Reading on the GUI thread would deadlock the first time the GUI thread itself
// wrote more than the pipe holds.
class OutputCapture : public QObject
{
    Q_OBJECT

public:
    using Sink = std::function<void(const QString &)>;
    // Where the sink runs: in this object's thread, or at once on the reader's
    // own, before the next read (a sink that must have written a chunk down
    // before the process can lose it).
    enum class SinkThread { owner, reader };

    explicit OutputCapture(QObject *parent = nullptr);
    // Puts the descriptors back and reads what is left in the pipe through to
    // the original output.
    ~OutputCapture() override;

    // `passThrough` is duplicated before anything is redirected. False (and
    // nothing redirected) when the pipe cannot be made, or when already started.
    bool start(const QList<int> &targets, int passThrough, Sink sink, SinkThread sinkThread = SinkThread::owner);
    bool isRunning() const { return m_readFd >= 0; }
    // The duplicate of the original output; -1 before start().
    int originalFd() const { return m_originalFd; }

    // The length of the end of `bytes` that starts a UTF-8 character whose
    // remaining bytes have not arrived yet (0 to 3).
    static int incompleteUtf8Tail(const QByteArray &bytes);

    // For a handler of a fatal signal, on whatever thread crashes; calls only
    // what is safe there. The reader takes no further chunk, and the one it is
    // passing on (through and to a reader-thread sink) is finished first, for
    // up to `waitMs`. Then whatever is still in the pipe goes to `drained`,
    // read by read, after it has passed through.
    void stopForCrash(int waitMs, void (*drained)(const char *bytes, long size, void *context), void *context) noexcept;

private:
    QList<int> m_targets;
    QList<int> m_savedTargets;
    int m_readFd = -1;
    int m_writeFd = -1;
    int m_originalFd = -1;
    QThread m_thread;
    OutputCaptureReader *m_reader = nullptr;
    std::atomic<bool> m_stopped = false;
    std::atomic<bool> m_busy = false;
};
