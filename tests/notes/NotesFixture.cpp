#include "NotesFixture.h"

#include "model/AttachmentFileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

NotesFixture::NotesFixture()
{
    // The attachment files go below the test's own data location.
    qputenv("XDG_DATA_HOME", (dirPath() + QStringLiteral("/data")).toLocal8Bit());
}

QDateTime NotesFixture::at(int minute)
{
    return QDateTime(QDate(2026, 3, 10), QTime(9, 0)).addSecs(60 * minute);
}

Note NotesFixture::addNote(const QString &content, int minute, Note::NoteType type, std::optional<QUuid> category)
{
    Note note(content, at(minute), std::nullopt, std::nullopt, category, type);
    if (!store().insert(note))
        qFatal("cannot store a test note");
    return note;
}

QString NotesFixture::basePath() const
{
    return *AttachmentFileStore::baseDirectory();
}

QString NotesFixture::writeFile(const QString &relativePath, const QByteArray &bytes)
{
    const QString path = basePath() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write a test file");
    return relativePath;
}

bool NotesFixture::fileExists(const QString &relativePath) const
{
    return QFileInfo::exists(basePath() + QLatin1Char('/') + relativePath);
}

QByteArray NotesFixture::readFile(const QString &relativePath) const
{
    QFile file(basePath() + QLatin1Char('/') + relativePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
