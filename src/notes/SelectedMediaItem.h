#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>
#include <functional>
#include <optional>

// An attachment waiting in the composer to be sent. Equal and hashed by id.
struct SelectedMediaItem {
    enum class Kind { image, file };

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::file;
    QString filename; // the picked file's name, as picked
    std::optional<QString> contentType; // "image/jpeg" for pictures; else by the name's extension
    std::optional<QByteArray> previewData; // pictures only: a small JPEG
    QByteArray fullData; // what is stored as the attachment's original
    // The picked file it was read from, so that a send can name it before its
    // bytes are written; empty for an item made in memory.
    QString sourcePath;

    static constexpr int previewPixelSize = 512;
    static constexpr double fullQuality = 0.95;
    static constexpr double previewQuality = 0.7;
    // The largest file a note takes. The whole file is held in memory until it
    // is written to the note's folder, so a film picked by mistake must not be.
    static constexpr qint64 maxFileBytes = 100'000'000;

    // Why a picked file gave no attachment.
    struct ReadError {
        enum class Reason { folder, notAFile, tooLarge, unreadable };

        QString filename;
        Reason reason = Reason::unreadable;
        QString detail; // the system's own words, for an unreadable file

        // One sentence naming the file, for the person who picked it.
        QString description() const;
    };

    struct ReadResult {
        QList<SelectedMediaItem> items; // in the order picked
        QList<ReadError> failures; // in the order picked
    };

    // A picked file. Anything that decodes as a picture, whatever its extension,
    // becomes a picture re-encoded as JPEG (orientation applied) with a preview of
    // at most previewPixelSize on its longer side; anything else is taken byte for
    // byte. Only a regular file of at most maxFileBytes is read: a folder, a pipe,
    // a device or a socket is refused without being opened for reading. On any
    // failure the console line "Failed to read file: " is printed. Blocking: call
    // it off the GUI thread, or use fromFiles.
    static std::expected<SelectedMediaItem, ReadError> fromFile(const QString &path);

    // fromFile for each path in order, blocking; a file that cannot be taken
    // in costs that file, not the others. Stops before the next file once
    // `stopped` says so.
    static ReadResult readFiles(const QStringList &paths, const std::function<bool()> &stopped = {});
    // readFiles on the note work queue.
    static QFuture<ReadResult> fromFiles(const QStringList &paths);

    friend bool operator==(const SelectedMediaItem &a, const SelectedMediaItem &b) { return a.id == b.id; }
};

inline size_t qHash(const SelectedMediaItem &item, size_t seed = 0)
{
    return qHash(item.id, seed);
}
