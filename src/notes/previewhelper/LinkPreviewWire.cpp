#include "notes/previewhelper/LinkPreviewWire.h"

#include "notes/previewhelper/LinkPreviewText.h"
#include "notes/previewhelper/PictureThumbnail.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>
#include <QRandomGenerator>

#include <cstring>

namespace LinkPreviewWire {

namespace {

constexpr quint32 requestMark = 0x51504c52; // "QPLR"
constexpr quint8 pageAnswerKind = 1;
constexpr quint8 pixelsAnswerKind = 2;

template <typename T>
void writeOptional(QDataStream &out, const std::optional<T> &value)
{
    out << value.has_value();
    if (value)
        out << *value;
}

template <typename T>
std::optional<T> readOptional(QDataStream &in)
{
    bool present = false;
    in >> present;
    if (!present)
        return std::nullopt;
    T value;
    in >> value;
    return value;
}

std::optional<QString> boundedOrNone(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString bounded = LinkPreviewText::boundedText(*text).simplified();
    return bounded.isEmpty() ? std::nullopt : std::optional<QString>(bounded);
}

QByteArray answerHead(const QByteArray &token, quint8 kind)
{
    return token + QByteArray(1, char(kind));
}

// The answer's body after the token and its kind; nothing when it carries
// another token or is of another kind.
std::optional<QByteArray> answerBody(const QByteArray &bytes, const QByteArray &token, quint8 kind)
{
    if (token.size() != tokenBytes || bytes.size() > maxAnswerBytes || bytes.size() < tokenBytes + 1)
        return std::nullopt;
    if (!bytes.startsWith(token) || quint8(bytes.at(tokenBytes)) != kind)
        return std::nullopt;
    return bytes.sliced(tokenBytes + 1);
}

} // namespace

QByteArray newToken()
{
    QByteArray token(tokenBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(token.data()), tokenBytes / sizeof(quint32));
    return token;
}

QByteArray framed(const QByteArray &message)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << quint32(message.size());
    return bytes + message;
}

std::optional<qsizetype> nextFrameSize(const QByteArray &bytes, qsizetype at)
{
    if (bytes.size() - at < 4)
        return std::nullopt;
    QDataStream in(bytes.sliced(at, 4));
    quint32 size = 0;
    in >> size;
    return qsizetype(size);
}

std::optional<QByteArray> nextFrame(const QByteArray &bytes, qsizetype &at)
{
    const std::optional<qsizetype> size = nextFrameSize(bytes, at);
    if (!size || *size > bytes.size() - at - 4)
        return std::nullopt;
    const QByteArray message = bytes.sliced(at + 4, *size);
    at += 4 + *size;
    return message;
}

QByteArray encodeRequest(const Request &request)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << requestMark << request.token << quint8(request.kind) << request.body << request.contentType << request.url
        << request.maxPicturePixels;
    return bytes;
}

QList<QByteArray> framedRequest(const Request &request)
{
    // Qt writes a null array with a length of its own; such a body is small.
    if (request.body.isNull())
        return {framed(encodeRequest(request))};
    QByteArray head;
    QDataStream headOut(&head, QIODevice::WriteOnly);
    // The frame's length stands first; written once the rest is known.
    headOut << quint32(0) << requestMark << request.token << quint8(request.kind) << quint32(request.body.size());
    QByteArray tail;
    QDataStream tailOut(&tail, QIODevice::WriteOnly);
    tailOut << request.contentType << request.url << request.maxPicturePixels;
    const qint64 length = head.size() - 4 + request.body.size() + tail.size();
    qToBigEndian(quint32(length), head.data());
    return {head, request.body, tail};
}

std::optional<Request> decodeRequest(const QByteArray &bytes)
{
    QDataStream in(bytes);
    quint32 mark = 0;
    quint8 kind = 0;
    Request request;
    in >> mark >> request.token >> kind >> request.body >> request.contentType >> request.url >> request.maxPicturePixels;
    if (mark != requestMark || in.status() != QDataStream::Ok || !in.atEnd() || request.token.size() != tokenBytes)
        return std::nullopt;
    if (kind != quint8(Request::Kind::page) && kind != quint8(Request::Kind::picture))
        return std::nullopt;
    request.kind = Request::Kind(kind);
    return request;
}

QByteArray encodePageAnswer(const QByteArray &token, const PageAnswer &answer)
{
    QByteArray bytes = answerHead(token, pageAnswerKind);
    QDataStream out(&bytes, QIODevice::WriteOnly | QIODevice::Append);
    writeOptional(out, answer.title);
    writeOptional(out, answer.description);
    QList<QByteArray> pictures;
    for (const QUrl &url : answer.pictures) {
        const QByteArray encoded = url.toEncoded();
        if (encoded.size() <= maxUrlBytes && pictures.size() < LinkPreviewWire::maxPictureCandidates)
            pictures.append(encoded);
    }
    out << quint32(pictures.size());
    for (const QByteArray &picture : std::as_const(pictures))
        out << picture;
    return bytes;
}

QByteArray encodePixelsAnswer(const QByteArray &token, const QImage &pixels)
{
    QByteArray bytes = answerHead(token, pixelsAnswerKind);
    QDataStream out(&bytes, QIODevice::WriteOnly | QIODevice::Append);
    const QImage rgb = pixels.convertToFormat(QImage::Format_RGB32);
    out << qint32(rgb.width()) << qint32(rgb.height());
    QByteArray raw;
    raw.reserve(qsizetype(4) * rgb.width() * rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        raw.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), qsizetype(4) * rgb.width());
    out << raw;
    return bytes;
}

std::optional<PageAnswer> decodePageAnswer(const QByteArray &bytes, const QByteArray &token)
{
    const std::optional<QByteArray> body = answerBody(bytes, token, pageAnswerKind);
    if (!body)
        return std::nullopt;
    QDataStream in(*body);
    PageAnswer answer;
    answer.title = readOptional<QString>(in);
    answer.description = readOptional<QString>(in);
    // Counted here, not by Qt's reading of a list, which would make room for
    // whatever count the helper wrote before reading one entry.
    quint32 count = 0;
    in >> count;
    if (count > quint32(LinkPreviewWire::maxPictureCandidates))
        return std::nullopt;
    QList<QByteArray> pictures;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QByteArray picture;
        in >> picture;
        pictures.append(picture);
    }
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    answer.title = boundedOrNone(answer.title);
    answer.description = boundedOrNone(answer.description);
    for (const QByteArray &encoded : std::as_const(pictures)) {
        const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (encoded.size() <= maxUrlBytes && url.isValid() && !url.host().isEmpty()
            && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
            answer.pictures.append(url);
    }
    return answer;
}

std::optional<std::optional<QImage>> decodePixelsAnswer(const QByteArray &bytes, const QByteArray &token)
{
    const std::optional<QByteArray> body = answerBody(bytes, token, pixelsAnswerKind);
    if (!body)
        return std::nullopt;
    QDataStream in(*body);
    qint32 width = -1;
    qint32 height = -1;
    QByteArray raw;
    in >> width >> height >> raw;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    if (width == 0 && height == 0 && raw.isEmpty())
        return std::optional<std::optional<QImage>>(std::optional<QImage>());
    constexpr qint32 most = PictureThumbnail::thumbnailPixelSize;
    if (width < 1 || height < 1 || width > most || height > most || raw.size() != qsizetype(4) * width * height)
        return std::nullopt;
    // Copied row by row into pixels of this side's own: whatever the helper put
    // in a pixel is a colour (the format ignores the first byte), and nothing
    // here reads a file format.
    QImage pixels(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels.scanLine(y), raw.constData() + qsizetype(4) * width * y, size_t(4) * width);
    return std::optional<std::optional<QImage>>(pixels);
}

} // namespace LinkPreviewWire
