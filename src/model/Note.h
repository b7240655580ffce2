#pragma once

#include "model/StoreRowTag.h"

#include "model/Comment.h"
#include "model/NoteAttachment.h"
#include "model/RawEnum.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

class Store;

// One timeline entry. The image byte lists and the link image are loaded only on
// demand: list fetches leave them empty and clear blobsLoaded, and an update of
// such a note leaves the stored blobs as they are.
struct Note {
    enum class NoteType { text, event, link, image, file };

    QUuid id = QUuid::createUuid();
    QString content;
    QDateTime timestamp = QDateTime::currentDateTime();
    std::optional<QList<QByteArray>> imageDataArray;
    std::optional<QList<QByteArray>> imagePreviewDataArray;
    std::optional<NoteType> type = NoteType::text;
    std::optional<bool> isCompleted = false;
    std::optional<bool> isResponse;
    std::optional<QUuid> promptId;
    std::optional<QString> eventTitle;
    std::optional<QString> linkURL;
    std::optional<QString> linkTitle;
    std::optional<QString> linkDescription;
    std::optional<QString> linkImageURL;
    std::optional<QByteArray> linkImageData;
    QList<NoteAttachment> attachments;
    std::optional<QUuid> categoryId;
    QList<Comment> comments;

    bool blobsLoaded = true;

    Note() = default;
    explicit Note(StoreRowTag)
        : id()
        , timestamp()
    {
    }
    Note(QString content, QDateTime timestamp, std::optional<QList<QByteArray>> imageDataArray = std::nullopt,
         std::optional<QList<QByteArray>> imagePreviewDataArray = std::nullopt,
         std::optional<QUuid> category = std::nullopt, std::optional<NoteType> type = NoteType::text,
         std::optional<bool> isResponse = std::nullopt, std::optional<QUuid> promptId = std::nullopt,
         std::optional<QString> eventTitle = std::nullopt, std::optional<QString> linkURL = std::nullopt,
         std::optional<QString> linkTitle = std::nullopt, std::optional<QString> linkDescription = std::nullopt,
         std::optional<QString> linkImageURL = std::nullopt, std::optional<QByteArray> linkImageData = std::nullopt);

    // An absent type reads as text.
    NoteType noteType() const { return type.value_or(NoteType::text); }
    bool isEvent() const { return noteType() == NoteType::event; }

    // The images of the note's bubble: its image attachments, earliest first,
    // each by its preview or else its original, skipping unreadable ones; when
    // none gives data, the inline previews when not empty, else the inline
    // originals. Inline lists that a list fetch left unread are read through
    // the store when one is given (on the store's thread).
    QList<QByteArray> displayImageData(const Store *store = nullptr) const;
    // The full-size images: the attachments' originals, else the inline
    // originals when present (even empty), else the inline previews.
    QList<QByteArray> originalImageData(const Store *store = nullptr) const;

    // "notes/<UPPER-CASE UUID>": the note's folder in the attachment file store.
    QString attachmentFolder() const;

    friend bool operator==(const Note &a, const Note &b) { return a.id == b.id; }
};

template <>
struct RawEnumTraits<Note::NoteType> {
    static constexpr std::array<std::pair<Note::NoteType, const char *>, 5> table{{
        {Note::NoteType::text, "text"},
        {Note::NoteType::event, "event"},
        {Note::NoteType::link, "link"},
        {Note::NoteType::image, "image"},
        {Note::NoteType::file, "file"},
    }};
};

// Canonical upper-case UUID text without braces, as folder names and stored
// identifiers use it.
QString uuidText(const QUuid &id);

// The zone notes' times are read in: the system's, looked up once. A local-time
// conversion, or building the system's zone, asks the C library, which checks
// the zone file on disk at every call.
const QTimeZone &noteTimeZone();
// Now, in noteTimeZone.
QDateTime noteTimeNow();
