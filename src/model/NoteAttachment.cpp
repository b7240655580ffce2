#include "model/NoteAttachment.h"

#include "model/AttachmentDataCache.h"
#include "model/AttachmentFileStore.h"
#include "model/ConsoleLine.h"

NoteAttachment::NoteAttachment(Kind kind, QString filename, std::optional<QString> contentType, qint64 byteCount,
                               QString originalRelativePath, std::optional<QString> previewRelativePath,
                               std::optional<QUuid> note)
    : kind(kind)
    , filename(std::move(filename))
    , contentType(std::move(contentType))
    , byteCount(byteCount)
    , originalRelativePath(std::move(originalRelativePath))
    , previewRelativePath(std::move(previewRelativePath))
    , noteId(note)
{
}

namespace {

std::optional<QByteArray> readThroughCache(const QString &key, const QString &relativePath)
{
    AttachmentDataCache &cache = NoteAttachment::dataCache();
    if (auto cached = cache.object(key))
        return cached;
    const auto data = AttachmentFileStore::readFile(relativePath);
    if (!data) {
        printConsoleLine(QStringLiteral("[ICloudFileStore] Failed to read item at %1: %2")
                             .arg(relativePath, data.error().description()));
        return std::nullopt;
    }
    cache.insert(key, *data);
    return *data;
}

} // namespace

std::optional<QByteArray> NoteAttachment::previewData() const
{
    if (!previewRelativePath)
        return std::nullopt;
    return readThroughCache(QStringLiteral("preview_") + *previewRelativePath, *previewRelativePath);
}

std::optional<QByteArray> NoteAttachment::originalData() const
{
    return readThroughCache(QStringLiteral("original_") + originalRelativePath, originalRelativePath);
}

AttachmentDataCache &NoteAttachment::dataCache()
{
    return AttachmentDataCache::shared();
}
