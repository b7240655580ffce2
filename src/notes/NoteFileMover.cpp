#include "notes/NoteFileMover.h"

#include "model/AttachmentFileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

bool isReadableFile(const QString &relativePath)
{
    const auto path = AttachmentFileStore::absolutePath(relativePath);
    if (!path)
        return false;
    const QFileInfo info(*path);
    return info.isFile() && info.isReadable();
}

bool existsAt(const QString &relativePath)
{
    const auto path = AttachmentFileStore::absolutePath(relativePath);
    return path && QFileInfo::exists(*path);
}

} // namespace

NoteFileMover::NoteFileMover(const Note &target)
    : m_target(target)
    , m_nextIndex(target.attachments.size())
{
}

std::expected<void, QString> NoteFileMover::take(const QList<NoteAttachment> &attachments)
{
    const QString folder = m_target.attachmentFolder();
    for (NoteAttachment attachment : attachments) {
        const QString name = freeName(attachment);
        auto original = copy(attachment.originalRelativePath, folder + QStringLiteral("/original"), name);
        if (!original)
            return std::unexpected(original.error());
        attachment.originalRelativePath = *original;
        if (attachment.previewRelativePath) {
            auto preview = copy(*attachment.previewRelativePath, folder + QStringLiteral("/preview"), name);
            if (!preview)
                return std::unexpected(preview.error());
            attachment.previewRelativePath = *preview;
        }
        attachment.noteId = m_target.id;
        m_moved.append(attachment);
    }
    return {};
}

void NoteFileMover::dropCopies()
{
    for (const QString &path : std::as_const(m_copies))
        QFile::remove(path);
    m_copies.clear();
    // Deepest first; a folder that is not empty stays.
    std::sort(m_createdFolders.begin(), m_createdFolders.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &folder : std::as_const(m_createdFolders))
        QDir().rmdir(folder);
    m_createdFolders.clear();
}

bool NoteFileMover::hasReadableFile(const NoteAttachment &attachment)
{
    return (attachment.previewRelativePath && isReadableFile(*attachment.previewRelativePath))
        || isReadableFile(attachment.originalRelativePath);
}

// The next index whose name is free in both of the target's folders.
QString NoteFileMover::freeName(const NoteAttachment &attachment)
{
    const QString folder = m_target.attachmentFolder();
    const QString cleaned = AttachmentFileStore::sanitizeComponent(attachment.filename);
    for (;; ++m_nextIndex) {
        const QString name = QString::number(m_nextIndex) + QLatin1Char('-') + cleaned;
        if (!existsAt(folder + QStringLiteral("/original/") + name)
            && !existsAt(folder + QStringLiteral("/preview/") + name)) {
            ++m_nextIndex;
            return name;
        }
    }
}

std::expected<QString, QString> NoteFileMover::copy(const QString &sourceRelativePath, const QString &folder,
                                                    const QString &name)
{
    const QString targetRelativePath = folder + QLatin1Char('/') + name;
    const auto source = AttachmentFileStore::absolutePath(sourceRelativePath);
    if (!source || !QFileInfo(*source).isFile())
        return targetRelativePath;
    const auto target = AttachmentFileStore::absolutePath(targetRelativePath);
    if (!target)
        return std::unexpected(target.error().description());
    const QString folderPath = QFileInfo(*target).absolutePath();
    for (QString dir = folderPath; !QFileInfo::exists(dir); dir = QFileInfo(dir).absolutePath())
        m_createdFolders.append(dir);
    if (!QDir().mkpath(folderPath))
        return std::unexpected(QStringLiteral("Cannot create the folder of ") + targetRelativePath);
    QFile file(*source);
    if (!file.copy(*target))
        return std::unexpected(QStringLiteral("Cannot copy %1: %2").arg(sourceRelativePath, file.errorString()));
    m_copies.append(*target);
    return targetRelativePath;
}
