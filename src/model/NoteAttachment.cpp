#include "model/NoteAttachment.h"

NoteAttachment::NoteAttachment(Kind kind, QString filename, std::optional<QString> contentType,
                               qint64 byteCount, QString originalRelativePath,
                               std::optional<QString> previewRelativePath,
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
