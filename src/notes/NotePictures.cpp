#include "notes/NotePictures.h"

#include "model/AttachmentFileStore.h"
#include "model/Store.h"
#include "model/WhenFinished.h"
#include "notes/NoteFileMover.h"
#include "notes/NoteImageDecoder.h"
#include "notes/NoteList.h"

#include <QFileInfo>
#include <QtConcurrent>

#include <algorithm>

namespace {

// The previews when there are any, else the originals.
int shownInlineCount(const NoteBlobs &blobs)
{
    if (blobs.imagePreviewDataArray && !blobs.imagePreviewDataArray->isEmpty())
        return int(blobs.imagePreviewDataArray->size());
    return blobs.imageDataArray ? int(blobs.imageDataArray->size()) : 0;
}

bool hasImageFile(const Note &note)
{
    return std::any_of(note.attachments.cbegin(), note.attachments.cend(), [](const NoteAttachment &attachment) {
        return attachment.kind == NoteAttachment::Kind::image && NoteFileMover::hasReadableFile(attachment);
    });
}

} // namespace

NotePictures::NotePictures(const NoteList &notes, Store &store, QObject *parent)
    : NotePictureCounts(parent)
    , m_notes(notes)
    , m_store(store)
    , m_blobReader(store.path())
{
    connect(&notes, &NoteList::notePicturesReset, this, &NotePictures::picturesReset);
    connect(&notes, &NoteList::notePicturesChanged, this, &NotePictures::picturesChanged);
    connect(&notes, &NoteList::notesLeft, this, &NotePictures::notesForgotten);
}

QSet<QUuid> NotePictures::inlineImageNoteIds() const
{
    return m_notes.notesWithInlinePictures();
}

void NotePictures::picturesReset()
{
    // Others may have changed any note's picture bytes.
    m_pictureRevisions.clear();
    m_pictureBase = ++m_lastRevision;
}

void NotePictures::picturesChanged(const QUuid &id, int knownInlineCount)
{
    m_pictureRevisions.insert(id, ++m_lastRevision);
    // A note whose bytes were at hand is counted without a read.
    if (knownInlineCount >= 0)
        m_inlineImageCounts.insert(id, {pictureRevision(id), knownInlineCount});
}

void NotePictures::notesForgotten(const QList<QUuid> &ids)
{
    for (const QUuid &id : ids) {
        m_pictureRevisions.remove(id);
        m_inlineImageCounts.remove(id);
    }
}

bool NotePictures::loadedNoteShowsImages(const Note &note)
{
    return hasImageFile(note) || (note.imageDataArray && !note.imageDataArray->isEmpty())
        || (note.imagePreviewDataArray && !note.imagePreviewDataArray->isEmpty());
}

// Whether the note's bubble shows pictures: an image attachment with a readable
// file, else inline previews or originals. Whether a listed note has the latter
// is kept in memory: the "Actions" menu asks this of every selected note, and a
// store read per note would keep the window waiting seconds over a large
// selection.
bool NotePictures::showsImages(const Note &note) const
{
    if (note.blobsLoaded)
        return loadedNoteShowsImages(note);
    return hasImageFile(note) || m_notes.notesWithInlinePictures().contains(note.id);
}

QList<const NoteAttachment *> NotePictures::imageAttachments(const Note &note)
{
    QList<const NoteAttachment *> images;
    for (const NoteAttachment &attachment : note.attachments) {
        if (attachment.kind == NoteAttachment::Kind::image)
            images.append(&attachment);
    }
    std::stable_sort(images.begin(), images.end(),
                     [](const NoteAttachment *a, const NoteAttachment *b) { return a->createdAt < b->createdAt; });
    return images;
}

bool NotePictures::hasImageAttachment(const Note &note)
{
    return std::any_of(note.attachments.cbegin(), note.attachments.cend(),
                       [](const NoteAttachment &attachment) { return attachment.kind == NoteAttachment::Kind::image; });
}

bool NotePictures::inlineCountIsCurrent(const QUuid &noteId) const
{
    const auto cached = m_inlineImageCounts.constFind(noteId);
    return cached != m_inlineImageCounts.cend() && cached->first == pictureRevision(noteId);
}

QList<NoteImageRef> NotePictures::noteImages(const Note &note) const
{
    QList<NoteImageRef> refs;
    for (const NoteAttachment *attachment : imageAttachments(note))
        refs.append({note.id, attachment->id, attachment->previewRelativePath, attachment->originalRelativePath, -1});
    if (!refs.isEmpty() || !m_notes.notesWithInlinePictures().contains(note.id))
        return refs;

    // Inline pictures are rare (older notes); their count is read once per
    // picture revision.
    if (!inlineCountIsCurrent(note.id)) {
        auto blobs = m_store.fetchNoteBlobs(note.id);
        m_inlineImageCounts.insert(note.id, {pictureRevision(note.id), blobs ? shownInlineCount(*blobs) : 0});
    }
    const int count = m_inlineImageCounts.value(note.id).second;
    for (int i = 0; i < count; ++i)
        refs.append({note.id, std::nullopt, std::nullopt, QString(), i});
    return refs;
}

int NotePictures::shownImageCount(const Note &note) const
{
    if (const auto attached = imageAttachments(note); !attached.isEmpty())
        return int(attached.size());
    if (!m_notes.notesWithInlinePictures().contains(note.id))
        return 0;
    return m_inlineImageCounts.value(note.id, {0, 0}).second;
}

void NotePictures::countShownImages(const Note &note)
{
    const QUuid noteId = note.id;
    if (hasImageAttachment(note) || !m_notes.notesWithInlinePictures().contains(noteId) || inlineCountIsCurrent(noteId))
        return;
    const quint64 revision = pictureRevision(noteId);
    if (m_countingInline.value(noteId, 0) == revision)
        return;
    m_countingInline.insert(noteId, revision);
    const QFuture<int> counted = QtConcurrent::run(NoteImageDecoder::pool(), [reader = m_blobReader, noteId] {
        auto blobs = reader.fetchNoteBlobs(noteId);
        return blobs ? shownInlineCount(*blobs) : 0;
    });
    whenFinished(counted, this, [this, noteId, revision](int count) {
        if (m_countingInline.value(noteId, 0) == revision)
            m_countingInline.remove(noteId);
        // A count read before the note changed again, or after it left, is of no use.
        if (revision != pictureRevision(noteId) || !m_notes.notesWithInlinePictures().contains(noteId))
            return;
        const auto before = m_inlineImageCounts.constFind(noteId);
        const bool changed = before == m_inlineImageCounts.cend() || before->second != count;
        m_inlineImageCounts.insert(noteId, {revision, count});
        if (changed)
            emit noteImagesChanged(noteId);
    });
}

std::optional<QUuid> NotePictures::imageAttachmentId(const Note &note, int index) const
{
    const auto attached = imageAttachments(note);
    if (index < 0 || index >= attached.size())
        return std::nullopt;
    return attached.at(index)->id;
}

QFuture<QImage> NotePictures::loadNoteImage(const Note &note, int index, const QSize &target)
{
    // One task that answers the picture itself: a continuation on the load's
    // future would be a second that Qt 6.4 may start twice.
    auto job = noteImageJob(note, index, target);
    if (!job)
        return QtFuture::makeReadyFuture(QImage());
    return QtConcurrent::run(NoteImageDecoder::pool(), [job = std::move(*job)] { return job().image; });
}

QFuture<NoteImageLoad> NotePictures::loadFullNoteImage(const Note &note, int index)
{
    auto job = noteImageJob(note, index, QSize());
    if (!job)
        return QtFuture::makeReadyFuture(NoteImageLoad{QImage(), true});
    return QtConcurrent::run(NoteImageDecoder::pool(), std::move(*job));
}

std::optional<std::function<NoteImageLoad()>> NotePictures::noteImageJob(const Note &note, int index,
                                                                         const QSize &target) const
{
    if (index < 0)
        return std::nullopt;
    const auto attached = imageAttachments(note);
    if (!attached.isEmpty()) {
        if (index >= attached.size())
            return std::nullopt;
        const NoteAttachment &attachment = *attached.at(index);
        const auto original = AttachmentFileStore::absolutePath(attachment.originalRelativePath);
        std::optional<QString> preview;
        if (attachment.previewRelativePath) {
            if (auto path = AttachmentFileStore::absolutePath(*attachment.previewRelativePath))
                preview = *path;
        }
        const QString originalPath = original ? *original : QString();
        return [preview, originalPath, target] {
            NoteImageLoad read{NoteImageDecoder::decodeAttachment(preview, originalPath, target)};
            read.noData = read.image.isNull() && QFileInfo(originalPath).size() == 0
                && (!preview || QFileInfo(*preview).size() == 0);
            return read;
        };
    }
    if (!m_notes.notesWithInlinePictures().contains(note.id))
        return std::nullopt;
    // A large target wants the original; a thumbnail the preview.
    const bool full = !target.isValid() || target.isEmpty();
    return [reader = m_blobReader, noteId = note.id, index, full, target] {
        auto blobs = reader.fetchNoteBlobs(noteId);
        if (!blobs)
            return NoteImageLoad{QImage(), true};
        const auto pick = [&](const std::optional<QList<QByteArray>> &list) {
            return list && index < list->size() ? list->at(index) : QByteArray();
        };
        const QByteArray first = full ? pick(blobs->imageDataArray) : pick(blobs->imagePreviewDataArray);
        const QByteArray second = full ? pick(blobs->imagePreviewDataArray) : pick(blobs->imageDataArray);
        QImage image = first.isEmpty() ? QImage() : NoteImageDecoder::decodeBytes(first, target);
        if (image.isNull() && !second.isEmpty())
            image = NoteImageDecoder::decodeBytes(second, target);
        return NoteImageLoad{image, first.isEmpty() && second.isEmpty()};
    };
}

QFuture<QImage> NotePictures::loadLinkThumbnail(const Note &note, const QSize &target)
{
    return QtConcurrent::run(NoteImageDecoder::pool(), [reader = m_blobReader, noteId = note.id, target] {
        auto blobs = reader.fetchNoteBlobs(noteId);
        if (!blobs || !blobs->linkImageData || blobs->linkImageData->isEmpty())
            return QImage();
        return NoteImageDecoder::decodeBytes(*blobs->linkImageData, target);
    });
}
