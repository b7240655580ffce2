#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <expected>

class QImageReader;

// Thumbnails of pictures: of a person's own photos, and of the pictures a
// page names, which are a stranger's bytes and are decoded only in a
// link-preview helper. Safe to call from any thread.
namespace PictureThumbnail {

inline constexpr int thumbnailPixelSize = 512;
inline constexpr double thumbnailQuality = 0.75;

// What a person's own picture may cost a reader, beyond Qt's default
// allocation limit.
inline constexpr int maximumMegabytes = 1024;

// Lets the reader allocate what a picture of its size needs, within
// maximumMegabytes.
void allowLargePicture(QImageReader &reader);

enum class ThumbnailError { cannotDecodeContentData, cannotCreateFile, pictureTooLarge };
QString description(ThumbnailError error);

// The picture re-encoded as JPEG at the given quality (0 to 1), its orientation
// applied and scaled down (never up) to fit maxPixelSize on its longer side.
// Transparent parts are laid on white. Safe to call from any thread.
std::expected<QByteArray, ThumbnailError> downscaledJPEG(const QByteArray &data, int maxPixelSize, double quality);

// The thumbnail of a picture a page names: as downscaledJPEG at
// thumbnailPixelSize and thumbnailQuality, but only a format that holds pixels
// alone is read (PNG, JPEG, GIF, BMP, WebP, ICO; never SVG), the declared size
// is read first and a picture of more than maxPixels is refused without being
// decoded, and none gets the allowance a person's own large photo gets.
std::expected<QByteArray, ThumbnailError> remoteThumbnail(const QByteArray &data, qint64 maxPixels);
// The same thumbnail before it is encoded: opaque RGB32 pixels, at most
// thumbnailPixelSize on either side, as a helper hands them back.
std::expected<QImage, ThumbnailError> remoteThumbnailPixels(const QByteArray &data, qint64 maxPixels);
// Such pixels encoded as the stored thumbnail, at thumbnailQuality.
std::expected<QByteArray, ThumbnailError> thumbnailJPEG(const QImage &pixels);

} // namespace PictureThumbnail
