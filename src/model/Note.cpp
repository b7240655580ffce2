#include "model/Note.h"

Note::Note(QString content, QDateTime timestamp,
           std::optional<QList<QByteArray>> imageDataArray,
           std::optional<QList<QByteArray>> imagePreviewDataArray,
           std::optional<QUuid> category,
           std::optional<NoteType> type,
           std::optional<bool> isResponse,
           std::optional<QUuid> promptId,
           std::optional<QString> eventTitle,
           std::optional<QString> linkURL,
           std::optional<QString> linkTitle,
           std::optional<QString> linkDescription,
           std::optional<QString> linkImageURL,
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
