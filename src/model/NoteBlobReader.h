#pragma once

#include "model/StoreError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class StoreConnection;

// A note's picture bytes, which a list of notes leaves out for their size.
struct NoteBlobs {
    std::optional<QList<QByteArray>> imageDataArray;
    std::optional<QList<QByteArray>> imagePreviewDataArray;
    std::optional<QByteArray> linkImageData;
};

// Reads the picture bytes of notes off the GUI thread. Each thread that reads
// gets a read-only connection of its own to the store file, so a decoding
// thread never shares the GUI thread's connection, and a long read never holds
// up a write there (the file is in WAL mode: readers and the writer do not wait
// on each other). Copyable; any thread may use it.
class NoteBlobReader
{
public:
    explicit NoteBlobReader(QString storePath);

    const QString &storePath() const { return m_path; }

    // The note's inline pictures and its link picture; all absent for an unknown
    // note.
    StoreResult<NoteBlobs> fetchNoteBlobs(const QUuid &id) const;

    // The same read over any connection to a store; the store's own reads its
    // pictures through it too.
    static StoreResult<NoteBlobs> read(StoreConnection &connection, const QUuid &id);

private:
    QString m_path;
};
