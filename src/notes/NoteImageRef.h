#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// One picture of a note, in the order the bubble shows them and the image viewer
// pages through them: an image attachment (by its files), or else an entry of
// the note's inline image lists. Paths are relative to the attachment base folder.
struct NoteImageRef {
    QUuid noteId;
    std::optional<QUuid> attachmentId; // absent: an inline image
    std::optional<QString> previewRelativePath;
    QString originalRelativePath;
    int inlineIndex = -1; // inline images: the position in the inline lists

    bool isInline() const { return !attachmentId.has_value(); }

    friend bool operator==(const NoteImageRef &, const NoteImageRef &) = default;
};

Q_DECLARE_METATYPE(NoteImageRef)
