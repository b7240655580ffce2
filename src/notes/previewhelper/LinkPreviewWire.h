#pragma once

#include "notes/previewhelper/PictureThumbnail.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QUrl>

#include <optional>

// What the application and a link-preview helper say to each other: requests on
// the helper's standard input, answers on its standard output, each message
// framed by its length. A helper serves one link: the application gives it the
// page's bytes, then the bytes of the page's pictures one at a time, and reads
// an answer to each. Every message starts with a token the application drew
// for that link; an answer that does not carry it was not written for it.
namespace LinkPreviewWire {

inline constexpr qsizetype tokenBytes = 16;

// How many pictures and icons of a page are tried, and how many requests they
// may cost, their redirects counted: a page naming thousands would otherwise
// have each one requested in turn.
inline constexpr int maxPictureCandidates = 20;
// Random, from the system's source: no other process can guess it.
QByteArray newToken();

QByteArray framed(const QByteArray &message);
// The length the frame that starts at `at` declares; nothing while its header
// has not all come.
std::optional<qsizetype> nextFrameSize(const QByteArray &bytes, qsizetype at);
// The whole frame's message that starts at `at` in `bytes`, `at` then past it;
// nothing while it has not all come.
std::optional<QByteArray> nextFrame(const QByteArray &bytes, qsizetype &at);

// The application's side: a page to read, or a picture to decode.
struct Request {
    enum class Kind : quint8 { page = 1, picture = 2 };
    QByteArray token;
    Kind kind = Kind::page;
    QByteArray body;
    QByteArray contentType; // a page's
    QUrl url; // where the bytes came from, after redirects
    qint64 maxPicturePixels = 0; // a picture's
};
QByteArray encodeRequest(const Request &request);
// framed(encodeRequest(request)) in pieces to be written one after the other,
// the body among them as it stands: a page is not held a second time while it
// waits for the helper to read it.
QList<QByteArray> framedRequest(const Request &request);
std::optional<Request> decodeRequest(const QByteArray &bytes);

// The helper's side: what a page says of itself, the addresses of its pictures
// and icons in the order to try them (at most maxPictureCandidates); or a
// picture's pixels, null when the bytes are no picture the helper reads.
struct PageAnswer {
    std::optional<QString> title;
    std::optional<QString> description;
    QList<QUrl> pictures;
};
QByteArray encodePageAnswer(const QByteArray &token, const PageAnswer &answer);
QByteArray encodePixelsAnswer(const QByteArray &token, const QImage &pixels);

// No answer longer than this is read: the pixels of the largest thumbnail, or
// two bounded texts and the addresses of the pictures to try.
inline constexpr qsizetype maxUrlBytes = 4096;
inline constexpr qsizetype maxAnswerBytes = qsizetype(4) * PictureThumbnail::thumbnailPixelSize
        * PictureThumbnail::thumbnailPixelSize
    + 4096;
static_assert(maxAnswerBytes > 64 + 2 * 2 * 4096 + maxPictureCandidates * (maxUrlBytes + 4));

// The answers, held to what a preview may be whatever the helper sent. Nothing
// when the bytes are not one whole answer of that kind carrying `token`.
// Texts are cleaned again as boundedText cleans them; only http and https
// addresses are kept, and no more than maxPictureCandidates.
std::optional<PageAnswer> decodePageAnswer(const QByteArray &bytes, const QByteArray &token);
// Pixels are raw, 4 bytes each (0xffRRGGBB as QImage::Format_RGB32 has them),
// at most thumbnailPixelSize a side, their count exact: an image file the
// helper made is no answer. The inner nothing: the helper read no picture.
std::optional<std::optional<QImage>> decodePixelsAnswer(const QByteArray &bytes, const QByteArray &token);

} // namespace LinkPreviewWire
