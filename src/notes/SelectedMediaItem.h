#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// An attachment waiting in the composer to be sent. Equal and hashed by id.
struct SelectedMediaItem {
    enum class Kind { image, file };

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::file;
    QString filename;                   // the picked file's name, as picked
    std::optional<QString> contentType; // "image/jpeg" for pictures; else by the name's extension
    std::optional<QByteArray> previewData; // pictures only: a small JPEG
    QByteArray fullData;                // what is stored as the attachment's original

    static constexpr int previewPixelSize = 512;
    static constexpr double fullQuality = 0.95;
    static constexpr double previewQuality = 0.7;

    // A picked file. Anything that decodes as a picture, whatever its extension,
    // becomes a picture re-encoded as JPEG (orientation applied) with a preview of
    // at most previewPixelSize on its longer side; anything else is taken byte for
    // byte. Absent, after the console line "Failed to read file: ", when the file
    // cannot be read. Blocking: call it off the GUI thread, or use fromFiles.
    static std::optional<SelectedMediaItem> fromFile(const QString &path);

    // fromFile for each path in order, on the note work queue; unreadable files
    // are left out.
    static QFuture<QList<SelectedMediaItem>> fromFiles(const QStringList &paths);

    friend bool operator==(const SelectedMediaItem &a, const SelectedMediaItem &b) { return a.id == b.id; }
};

inline size_t qHash(const SelectedMediaItem &item, size_t seed = 0)
{
    return qHash(item.id, seed);
}
