#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

class QIODevice;
class QThreadPool;

// Decodes note pictures for display. Every read is a scaled read (JPEG then
// decodes at the smaller size), orientation applied; pictures beyond Qt's default
// allocation limit are allowed up to PictureThumbnail::maximumMegabytes.
// Blocking: run it on pool().
namespace NoteImageDecoder {

// The size fitted into the target with its aspect ratio kept, never enlarged; an
// invalid or empty target keeps the size.
QSize fittedSize(const QSize &size, const QSize &target);

QImage decode(QIODevice *device, const QSize &target);
QImage decodeBytes(const QByteArray &bytes, const QSize &target);
QImage decodeFile(const QString &absolutePath, const QSize &target);
// The preview when it is at least as large as the picture fitted into the
// target, else the original; each one stands in when the other cannot be read.
QImage decodeAttachment(const std::optional<QString> &previewPath, const QString &originalPath, const QSize &target);

// The decoding threads; a few, so that a screenful of pictures comes in at once.
QThreadPool *pool();

} // namespace NoteImageDecoder
