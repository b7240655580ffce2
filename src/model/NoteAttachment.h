#pragma once

#include "model/StoreRowTag.h"

#include "model/RawEnum.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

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
    explicit NoteAttachment(StoreRowTag) : id(), createdAt() {}
    NoteAttachment(Kind kind, QString filename, std::optional<QString> contentType,
                   qint64 byteCount, QString originalRelativePath,
                   std::optional<QString> previewRelativePath,
                   std::optional<QUuid> note);

    friend bool operator==(const NoteAttachment &a, const NoteAttachment &b) { return a.id == b.id; }
};

template <>
struct RawEnumTraits<NoteAttachment::Kind> {
    static constexpr std::array<std::pair<NoteAttachment::Kind, const char *>, 2> table{{
        {NoteAttachment::Kind::image, "image"},
        {NoteAttachment::Kind::file, "file"},
    }};
};
