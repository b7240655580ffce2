#include "notes/AttachmentStaging.h"

#include "model/Note.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

namespace {

// Renames within the base: staging and places share one file system, so a
// file is either still staged or in its place, never half of each.
bool moveInto(const QString &from, const QString &to)
{
    const auto source = AttachmentFileStore::absolutePath(from);
    const auto target = AttachmentFileStore::absolutePath(to);
    if (!source || !target)
        return false;
    if (!AttachmentFileStore::ensureDirectory(QFileInfo(*target).absolutePath()))
        return false;
    return std::rename(QFile::encodeName(*source).constData(), QFile::encodeName(*target).constData()) == 0;
}

} // namespace

QString AttachmentStaging::stagingFolder()
{
    return QStringLiteral("staging");
}

AttachmentStaging::AttachmentStaging()
    : m_folder(stagingFolder() + QLatin1Char('/') + uuidText(QUuid::createUuid()))
{
}

AttachmentFileStore::Result<AttachmentFileStore::SavedFile>
AttachmentStaging::saveFile(const QByteArray &data, const QString &relativeFolder, const QString &fileName)
{
    m_written = true;
    auto saved = AttachmentFileStore::saveFile(data, m_folder + QLatin1Char('/') + relativeFolder, fileName);
    if (!saved)
        return saved;
    // The place is named as the file store names it, without the staging part.
    saved->relativePath = saved->relativePath.mid(m_folder.size() + 1);
    m_paths.append(saved->relativePath);
    return saved;
}

void AttachmentStaging::commit() const
{
    for (const QString &path : m_paths)
        moveInto(m_folder + QLatin1Char('/') + path, path);
    if (m_written)
        AttachmentFileStore::removeItem(m_folder);
}

void AttachmentStaging::discard() const
{
    if (m_written)
        AttachmentFileStore::removeItem(m_folder);
}

void AttachmentStaging::sweep(const std::function<std::optional<QSet<QString>>()> &recorded)
{
    const auto base = AttachmentFileStore::absolutePath(stagingFolder());
    if (!base || !QFileInfo(*base).isDir())
        return;
    const QDir root(*base);
    const QStringList sends = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    if (sends.isEmpty()) {
        AttachmentFileStore::removeItem(stagingFolder());
        return;
    }
    const std::optional<QSet<QString>> recordedPaths = recorded();
    if (!recordedPaths)
        return;
    const QSet<QString> &paths = *recordedPaths;
    for (const QString &send : sends) {
        const QString folder = stagingFolder() + QLatin1Char('/') + send;
        const QDir sendDir(root.filePath(send));
        QDirIterator files(sendDir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = sendDir.relativeFilePath(files.next());
            // Committed, and cut short before it moved: it goes where its record says.
            const auto place = AttachmentFileStore::absolutePath(path);
            if (paths.contains(path) && place && !QFileInfo::exists(*place))
                moveInto(folder + QLatin1Char('/') + path, path);
        }
        AttachmentFileStore::removeItem(folder);
    }
    AttachmentFileStore::removeItem(stagingFolder());
}
