#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTime>

#include <atomic>

// The application's own console output, for the user to read inside the
// application: each text handed to append() becomes one entry "[time] text",
// kept in memory and written at once to the log file, which belongs to this run
// only (it is deleted and created empty when the store is made, with the one
// it rotated to). Neither grows without end, whatever the process prints: the
// list keeps its newest entries up to maxKeptCharacters, and a file that would
// pass maxFileBytes is moved to "<name>.1", replacing the one there, and
// started again empty.
class LogStoreVM : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype maxKeptCharacters = 4 * 1024 * 1024;
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;

    // The file lives in the "log" folder of the application data folder, or in
    // `folder` when one is given (tests). No file-system error is reported.
    explicit LogStoreVM(const QString &fileName, const QString &folder = QString(), QObject *parent = nullptr);
    ~LogStoreVM() override;

    // Adds one entry, stamped with the time the text came: written to the file
    // before this returns, added to messages() on a later turn of the event loop.
    // The file's flush to the disk runs on a thread of its own: on a busy disk it
    // takes hundreds of milliseconds, a frozen window each time the application
    // prints a line. Callable from any one thread at a time.
    void append(const QString &message, const QTime &at = QTime::currentTime());

    QStringList messages() const { return m_messages; }
    QString logFileURL() const { return m_logFileURL; }
    // Where the file is moved to when it is full.
    QString rotatedFileURL() const { return m_logFileURL + QStringLiteral(".1"); }
    // The open log file's descriptor, -1 when it could not be opened; for what
    // must still reach the file when the process crashes.
    int fileDescriptor() const { return m_fileHandle.handle(); }

    // The entry text for a message at a time of day.
    static QString entryText(const QString &message, const QTime &at = QTime::currentTime());

signals:
    void messagesChanged();
    // The store is going: nothing may append any more once this returns.
    void closing();

private:
    void rotate();

    QStringList m_messages;
    qsizetype m_keptCharacters = 0; // in m_messages
    QString m_logFileURL;
    QFile m_fileHandle;
    // Set while a flush is waiting to start: one flush then covers every line
    // written before it begins.
    std::atomic<bool> m_syncPending = false;
    // Last, so that it is destroyed (and waits for its flush) before the file closes.
    QThreadPool m_syncer;
};
