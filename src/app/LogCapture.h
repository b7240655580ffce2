#pragma once

#include "app/OutputCapture.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTime>

#include <atomic>

class LogStoreVM;

// The process's standard output and standard error on their way into the in-app
// log. Started first thing, it holds what is printed before the log store
// exists (start-up, the store, voice set-up) and hands it over, in order and
// with the time each text came, once the store is given; from then on every
// text is written to the log file as soon as it is read, on the reader's
// thread, one entry per line. Standard output still reaches the original standard output, and
// standard error the original standard error. The lines that explain a crash
// are not lost: a fatal signal (an abort, a segmentation fault) first passes on
// what is still in the pipes, to the terminal and to the log file.
class LogCapture : public QObject
{
    Q_OBJECT

public:
    // Texts held for a store that never comes stop here; the output itself
    // still passes through.
    static constexpr qsizetype maxHeldCharacters = 1024 * 1024;

    explicit LogCapture(QObject *parent = nullptr);
    ~LogCapture() override;

    // Redirects standard output and standard error; false when already running
    // or when the redirection cannot be made.
    bool start();
    bool isRunning() const { return m_out.isRunning(); }
    void setLogStore(LogStoreVM *logStore);

private:
    // Called on the reader's thread of the stream `unfinishedLine` belongs to.
    void take(const QString &text, QString &unfinishedLine);
    // With the lock held.
    void record(const QString &line);
    void forgetLogStore();
    static void flushOnFatalSignal(int signal);
    static void writeCrashEntry(const char *bytes, long size, void *capture);

    struct Held {
        QTime at;
        QString text;
    };
    // The store and the held texts are shared by both readers and the GUI thread.
    QMutex m_mutex;
    LogStoreVM *m_logStore = nullptr;
    QList<Held> m_held;
    qsizetype m_heldCharacters = 0;
    // The start of a line whose end has not been read yet, one per stream.
    QString m_outLine;
    QString m_errLine;
    // What a fatal-signal handler may use: the log file's descriptor (-1 without
    // a store) and the local time's offset from UTC, in seconds.
    std::atomic<int> m_crashLogFd = -1;
    std::atomic<int> m_utcOffset = 0;
    // Last: their readers stop before what they write into goes.
    OutputCapture m_out;
    OutputCapture m_err;
};
