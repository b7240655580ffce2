#include "model/Note.h"

#include "model/ConsoleLine.h"
#include "model/Store.h"

#include <algorithm>

Note::Note(QString content, QDateTime timestamp, std::optional<QList<QByteArray>> imageDataArray,
           std::optional<QList<QByteArray>> imagePreviewDataArray, std::optional<QUuid> category,
           std::optional<NoteType> type, std::optional<bool> isResponse, std::optional<QUuid> promptId,
           std::optional<QString> eventTitle, std::optional<QString> linkURL, std::optional<QString> linkTitle,
           std::optional<QString> linkDescription, std::optional<QString> linkImageURL,
           std::optional<QByteArray> linkImageData)
    : content(std::move(content))
    , timestamp(std::move(timestamp))
    , imageDataArray(std::move(imageDataArray))
    , imagePreviewDataArray(std::move(imagePreviewDataArray))
    , type(type)
    , isCompleted(false)
    , isResponse(isResponse)
    , promptId(promptId)
    , eventTitle(std::move(eventTitle))
    , linkURL(std::move(linkURL))
    , linkTitle(std::move(linkTitle))
    , linkDescription(std::move(linkDescription))
    , linkImageURL(std::move(linkImageURL))
    , linkImageData(std::move(linkImageData))
    , categoryId(category)
{
}

QString Note::attachmentFolder() const
{
    return QStringLiteral("notes/") + uuidText(id);
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

namespace {

// The note's image attachments, earliest first; equal times keep list order.
QList<NoteAttachment> imageAttachments(const Note &note)
{
    QList<NoteAttachment> images;
    for (const NoteAttachment &attachment : note.attachments) {
        if (attachment.kind == NoteAttachment::Kind::image)
            images.append(attachment);
    }
    std::stable_sort(images.begin(), images.end(),
                     [](const NoteAttachment &a, const NoteAttachment &b) { return a.createdAt < b.createdAt; });
    return images;
}

struct InlineImages {
    std::optional<QList<QByteArray>> originals;
    std::optional<QList<QByteArray>> previews;
};

InlineImages inlineImages(const Note &note, const Store *store)
{
    if (note.blobsLoaded || !store)
        return {note.imageDataArray, note.imagePreviewDataArray};
    const auto blobs = store->fetchNoteBlobs(note.id);
    if (!blobs) {
        printConsoleLine(QStringLiteral("Error loading note images: ") + blobs.error().description());
        return {};
    }
    return {blobs->imageDataArray, blobs->imagePreviewDataArray};
}

} // namespace

QList<QByteArray> Note::displayImageData(const Store *store) const
{
    QList<QByteArray> images;
    for (const NoteAttachment &attachment : imageAttachments(*this)) {
        auto data = attachment.previewData();
        if (!data)
            data = attachment.originalData();
        if (data)
            images.append(*data);
    }
    if (!images.isEmpty())
        return images;

    const InlineImages stored = inlineImages(*this, store);
    if (stored.previews && !stored.previews->isEmpty())
        return *stored.previews;
    return stored.originals.value_or(QList<QByteArray>());
}

QList<QByteArray> Note::originalImageData(const Store *store) const
{
    QList<QByteArray> images;
    for (const NoteAttachment &attachment : imageAttachments(*this)) {
        if (auto data = attachment.originalData())
            images.append(*data);
    }
    if (!images.isEmpty())
        return images;

    const InlineImages stored = inlineImages(*this, store);
    if (stored.originals)
        return *stored.originals;
    return stored.previews.value_or(QList<QByteArray>());
}

const QTimeZone &noteTimeZone()
{
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    return zone;
}

QDateTime noteTimeNow()
{
    return QDateTime::currentDateTimeUtc().toTimeZone(noteTimeZone());
}
