#include "notes/previewhelper/PictureThumbnail.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>

namespace PictureThumbnail {

QString description(ThumbnailError error)
{
    switch (error) {
    case ThumbnailError::cannotDecodeContentData:
        return QStringLiteral("The picture could not be decoded.");
    case ThumbnailError::cannotCreateFile:
        return QStringLiteral("The thumbnail could not be encoded.");
    case ThumbnailError::pictureTooLarge:
        return QStringLiteral("The picture is too large.");
    }
    return {};
}

void allowLargePicture(QImageReader &reader)
{
    const QSize size = reader.size();
    if (!size.isValid())
        return;
    // Four bytes a pixel, as the decoders allocate them.
    const qint64 megabytes = qint64(size.width()) * size.height() * 4 / (1024 * 1024) + 1;
    if (megabytes > reader.allocationLimit())
        reader.setAllocationLimit(int(std::min<qint64>(megabytes, maximumMegabytes)));
}

namespace {

enum class PictureSource { person, page };

std::expected<QImage, ThumbnailError> decodedThumbnail(const QByteArray &data, int maxPixelSize, PictureSource source,
                                                       qint64 maxPixels = 0)
{
    QBuffer in;
    in.setData(data);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    if (source == PictureSource::page) {
        // Only formats that hold pixels and nothing else: an SVG can name other
        // files and addresses for the reader to fetch (a local file's pixels in
        // the thumbnail) and costs its reader what its author wants.
        static const QList<QByteArray> pixelFormats = {"png", "jpeg", "gif", "bmp", "webp", "ico"};
        const QByteArray format = QImageReader::imageFormat(&in);
        if (!pixelFormats.contains(format))
            return std::unexpected(ThumbnailError::cannotDecodeContentData);
        reader.setFormat(format);
        reader.setAutoDetectImageFormat(false);
    }
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (source == PictureSource::page) {
        // A few bytes can declare a picture of gigabytes; what it declares is read
        // before anything is decoded. Past Qt's own allocation limit the read
        // fails too, which covers a format that declares no size up front.
        if (size.isValid() && qint64(size.width()) * size.height() > maxPixels)
            return std::unexpected(ThumbnailError::pictureTooLarge);
    } else {
        // A camera photo is larger than Qt lets a reader allocate by default.
        allowLargePicture(reader);
    }
    const QSize bounds(maxPixelSize, maxPixelSize);
    // Decoding at the target size lets JPEG skip most of the work.
    if (size.isValid() && (size.width() > maxPixelSize || size.height() > maxPixelSize))
        reader.setScaledSize(size.scaled(bounds, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::unexpected(ThumbnailError::cannotDecodeContentData);
    if (image.width() > maxPixelSize || image.height() > maxPixelSize)
        image = image.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }

    return image;
}

std::expected<QByteArray, ThumbnailError> jpegOf(const QImage &image, double quality)
{
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(qBound(0, qRound(quality * 100), 100));
    if (!writer.write(image))
        return std::unexpected(ThumbnailError::cannotCreateFile);
    return jpeg;
}

} // namespace

std::expected<QByteArray, ThumbnailError> downscaledJPEG(const QByteArray &data, int maxPixelSize, double quality)
{
    const auto image = decodedThumbnail(data, maxPixelSize, PictureSource::person);
    if (!image)
        return std::unexpected(image.error());
    return jpegOf(*image, quality);
}

std::expected<QImage, ThumbnailError> remoteThumbnailPixels(const QByteArray &data, qint64 maxPixels)
{
    const auto image = decodedThumbnail(data, thumbnailPixelSize, PictureSource::page, maxPixels);
    if (!image)
        return image;
    return image->convertToFormat(QImage::Format_RGB32);
}

std::expected<QByteArray, ThumbnailError> thumbnailJPEG(const QImage &pixels)
{
    return jpegOf(pixels, thumbnailQuality);
}

std::expected<QByteArray, ThumbnailError> remoteThumbnail(const QByteArray &data, qint64 maxPixels)
{
    const auto pixels = remoteThumbnailPixels(data, maxPixels);
    if (!pixels)
        return std::unexpected(pixels.error());
    return thumbnailJPEG(*pixels);
}

} // namespace PictureThumbnail
