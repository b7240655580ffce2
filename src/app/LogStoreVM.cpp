#include "app/LogStoreVM.h"

#include "model/FileUtils.h"

#include <QDir>
#include <QLocale>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTime>

#include <unistd.h>

namespace {

// The locale's time of day with seconds, without the time-zone name that Qt's
// long format adds.
QString timeFormat()
{
    static const QString format = [] {
        QString f = QLocale::system().timeFormat(QLocale::LongFormat);
        f.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
        return f.trimmed();
    }();
    return format;
}

QString logFolder()
{
    if (const auto folder = FileUtils::appDataSubdirectory(QStringLiteral("log")))
        return *folder;
    return QDir::homePath() + QStringLiteral("/Documents/larkspindle");
}

} // namespace

LogStoreVM::LogStoreVM(const QString &fileName, const QString &folder, QObject *parent)
    : QObject(parent)
{
    const QString dir = folder.isEmpty() ? logFolder() : folder;
    QDir().mkpath(dir);
    m_logFileURL = dir + QLatin1Char('/') + fileName;
    QFile::remove(m_logFileURL);
    QFile::remove(rotatedFileURL());
    m_fileHandle.setFileName(m_logFileURL);
    m_syncer.setMaxThreadCount(1);
    if (!m_fileHandle.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered))
        return;
    m_fileHandle.seek(m_fileHandle.size());
}

LogStoreVM::~LogStoreVM()
{
    emit closing();
}

QString LogStoreVM::entryText(const QString &message, const QTime &at)
{
    return QLatin1Char('[') + QLocale::system().toString(at, timeFormat()) + QStringLiteral("] ") + message;
}

void LogStoreVM::append(const QString &message, const QTime &at)
{
    const QString entry = entryText(message, at);
    // The log's reader calls this too: a post from another thread.
    QMetaObject::invokeMethod(
        this,
        [this, entry] {
            m_messages.append(entry);
            m_keptCharacters += entry.size();
            while (m_keptCharacters > maxKeptCharacters && m_messages.size() > 1)
                m_keptCharacters -= m_messages.takeFirst().size();
            emit messagesChanged();
        },
        Qt::QueuedConnection);
    if (!m_fileHandle.isOpen())
        return;
    // A failed write (a full disk) loses the line from the file only; the entry
    // stays in memory and the next one is tried again.
    const QByteArray bytes = (entry + QLatin1Char('\n')).toUtf8();
    if (m_fileHandle.size() > 0 && m_fileHandle.size() + bytes.size() > maxFileBytes)
        rotate();
    m_fileHandle.seek(m_fileHandle.size());
    m_fileHandle.write(bytes);
    if (m_syncPending.exchange(true))
        return;
    m_syncer.start([this] {
        // Cleared first: a line written while this flush runs asks for another.
        m_syncPending.store(false);
        ::fsync(m_fileHandle.handle());
    });
}

// The full file is copied aside and the open one emptied, not renamed: its
// descriptor stays the one a crash writes its last lines to.
void LogStoreVM::rotate()
{
    QFile::remove(rotatedFileURL());
    QFile::copy(m_logFileURL, rotatedFileURL());
    m_fileHandle.resize(0);
}
