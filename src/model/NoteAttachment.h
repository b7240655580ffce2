#pragma once

#include "model/StoreRowTag.h"

#include "model/RawEnum.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

class AttachmentDataCache;

// A file of a note. The bytes live in the attachment file store; the record keeps
// paths relative to its base folder.
struct NoteAttachment {
    enum class Kind { image, file };

    QUuid id = QUuid::createUuid();
    QDateTime createdAt = QDateTime::currentDateTime();
    Kind kind = Kind::file;
    QString filename;
    std::optional<QString> contentType;
    qint64 byteCount = 0;
    QString originalRelativePath;
    std::optional<QString> previewRelativePath;
    std::optional<QUuid> noteId;

    NoteAttachment() = default;
    explicit NoteAttachment(StoreRowTag)
        : id()
        , createdAt()
    {
    }
    NoteAttachment(Kind kind, QString filename, std::optional<QString> contentType, qint64 byteCount,
                   QString originalRelativePath, std::optional<QString> previewRelativePath, std::optional<QUuid> note);

    // The bytes of the preview or original file, read through the process-wide
    // cache ("preview_" / "original_" plus the path). Absent without a preview
    // path, or when the file cannot be read: that is printed and not cached, so
    // the next call tries again. A miss reads the file on the calling thread.
    std::optional<QByteArray> previewData() const;
    std::optional<QByteArray> originalData() const;
    static AttachmentDataCache &dataCache();

    friend bool operator==(const NoteAttachment &a, const NoteAttachment &b) { return a.id == b.id; }
};

template <>
struct RawEnumTraits<NoteAttachment::Kind> {
    static constexpr std::array<std::pair<NoteAttachment::Kind, const char *>, 2> table{{
        {NoteAttachment::Kind::image, "image"},
        {NoteAttachment::Kind::file, "file"},
    }};
};
