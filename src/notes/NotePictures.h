#pragma once

#include "model/NoteBlobReader.h"
#include "notes/NoteImageLoad.h"
#include "notes/NoteImageRef.h"
#include "notes/NotePictureCounts.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QUuid>

#include <functional>
#include <optional>

class NoteList;
class Store;
struct Note;
struct NoteAttachment;

// The pictures of the listed notes, as the bubbles, the search grid and the
// image viewer show them: which pictures a note has and how many, the revision
// of its picture bytes, and their reading and decoding off the GUI thread. It
// follows the note list, which tells it when a note's picture bytes may have
// changed.
class NotePictures : public NotePictureCounts
{
    Q_OBJECT

public:
    NotePictures(const NoteList &notes, Store &store, QObject *parent = nullptr);

    // Every question takes the note its caller holds (a row, a search result), so
    // that a cell painted asks nothing of the list.

    // The pictures of a note, in the order the bubble shows them and the image
    // viewer pages through them. Reads no file and no image bytes.
    QList<NoteImageRef> noteImages(const Note &note) const override;
    // How many pictures the bubble shows, as far as is known, without reading
    // anything or starting a count: inline pictures count 0 until
    // countShownImages() has counted them, and the last count while a changed
    // note is counted again.
    int shownImageCount(const Note &note) const override;
    // Counts a listed note's inline pictures on a decoding thread when their
    // count at the note's picture revision is not known yet; noteImagesChanged()
    // follows a new count. Whoever lays out the note's bubble calls it.
    void countShownImages(const Note &note) override;
    // The image attachment at this position of noteImages(), if the note's
    // pictures are attachments.
    std::optional<QUuid> imageAttachmentId(const Note &note, int index) const;
    // Grows when the note's inline or link picture bytes may have changed; an
    // edit, a comment or a category leaves it.
    quint64 pictureRevision(const QUuid &id) const { return m_pictureRevisions.value(id, m_pictureBase); }
    // Whether the note's bubble shows pictures (combining refuses such notes).
    // Answered from memory for a listed note; only an image attachment's file is
    // looked for on disk.
    bool showsImages(const Note &note) const;
    // The same for a note read whole, its picture bytes at hand.
    static bool loadedNoteShowsImages(const Note &note);
    // The notes whose stored record holds pictures of its own (older notes keep
    // them inline rather than as attachment files), kept up to date with every
    // change. A copy is cheap and may be read on any thread.
    QSet<QUuid> inlineImageNoteIds() const override;

    // Read and decoded off the GUI thread, fitted into the target (never enlarged; an
    // invalid target gives the full size). Pictures larger than Qt's default
    // allocation limit decode too. A null image when nothing can be read.
    QFuture<QImage> loadNoteImage(const Note &note, int index, const QSize &target);
    // The same at full size, telling a picture without bytes from one that does
    // not decode.
    QFuture<NoteImageLoad> loadFullNoteImage(const Note &note, int index);
    QFuture<QImage> loadLinkThumbnail(const Note &note, const QSize &target);

private:
    // The reading and decoding of one picture, to run on the decoding pool;
    // none when there is nothing to read.
    std::optional<std::function<NoteImageLoad()>> noteImageJob(const Note &note, int index, const QSize &target) const;
    static QList<const NoteAttachment *> imageAttachments(const Note &note);
    static bool hasImageAttachment(const Note &note);
    bool inlineCountIsCurrent(const QUuid &noteId) const;
    void picturesReset();
    void picturesChanged(const QUuid &id, int knownInlineCount);
    void notesForgotten(const QList<QUuid> &ids);

    const NoteList &m_notes;
    Store &m_store;
    NoteBlobReader m_blobReader;
    // Inline picture counts by picture revision (noteImages() reads a missing
    // one at once), and the counts being read.
    mutable QHash<QUuid, std::pair<quint64, int>> m_inlineImageCounts;
    QHash<QUuid, quint64> m_countingInline;
    QHash<QUuid, quint64> m_pictureRevisions;
    quint64 m_pictureBase = 1;
    quint64 m_lastRevision = 1;
};
