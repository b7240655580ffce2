#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

// The application's own console output, for the user to read inside the
// application: each text handed to append() becomes one entry "[time] text",
// kept in memory and written at once to the log file, which belongs to this run
// only (it is deleted and created empty when the store is made).
class LogStoreVM : public QObject
{
    Q_OBJECT

public:
    // The file lives in the "log" folder of the application data folder, or in
    // `folder` when one is given (tests). No file-system error is reported.
    explicit LogStoreVM(const QString &fileName, const QString &folder = QString(), QObject *parent = nullptr);

    // Adds one entry: written to the file before this returns, added to
    // messages() on a later turn of the event loop.
    void append(const QString &message);

    QStringList messages() const { return m_messages; }
    QString logFileURL() const { return m_logFileURL; }

    // The entry text for a message at the current time.
    static QString entryText(const QString &message);

signals:
    void messagesChanged();

private:
    QStringList m_messages;
    QString m_logFileURL;
    QFile m_fileHandle;
};
