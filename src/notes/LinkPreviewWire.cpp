#include "notes/LinkPreviewWire.h"

#include <QBuffer>
#include <QDataStream>
#include <QImage>

#include <algorithm>
#include <cstring>

namespace LinkPreviewWire {

namespace {

constexpr quint32 requestMark = 0x51504c52; // "QPLR"
constexpr quint32 answerMark = 0x51504c41; // "QPLA"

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
    const QString bounded = LinkPreviewUtil::boundedText(*text).simplified();
    return bounded.isEmpty() ? std::nullopt : std::optional<QString>(bounded);
}

} // namespace

QByteArray framed(quint32 index, const QByteArray &message)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << index << quint32(message.size());
    return bytes + message;
}

std::optional<Frame> nextFrame(const QByteArray &bytes, qsizetype &at)
{
    if (bytes.size() - at < 8)
        return std::nullopt;
    QDataStream in(bytes.sliced(at, 8));
    Frame frame;
    quint32 size = 0;
    in >> frame.index >> size;
    if (qsizetype(size) > bytes.size() - at - 8)
        return std::nullopt;
    frame.message = bytes.sliced(at + 8, size);
    at += 8 + qsizetype(size);
    return frame;
}

QByteArray encodeRequest(const QUrl &url, const LinkPreviewUtil::FetchLimits &limits, QDeadlineTimer answerBy)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << requestMark << url << answerBy.deadlineNSecs() << limits.maxPageBytes << limits.maxImageBytes
        << limits.maxPicturePixels << qint32(limits.maxRedirects) << limits.readBufferBytes << limits.thisMachine
        << qint64(limits.fixedAnswers.size());
    for (auto it = limits.fixedAnswers.cbegin(); it != limits.fixedAnswers.cend(); ++it) {
        out << it.key() << qint64(it.value().size());
        for (const auto &[address, kind] : it.value())
            out << address << qint32(kind);
    }
    return bytes;
}

std::optional<Request> decodeRequest(const QByteArray &bytes)
{
    QDataStream in(bytes);
    quint32 mark = 0;
    Request request;
    qint64 answerByNs = 0;
    qint32 redirects = 0;
    qint64 names = 0;
    in >> mark >> request.url >> answerByNs >> request.limits.maxPageBytes >> request.limits.maxImageBytes
        >> request.limits.maxPicturePixels >> redirects >> request.limits.readBufferBytes >> request.limits.thisMachine
        >> names;
    if (mark != requestMark || in.status() != QDataStream::Ok)
        return std::nullopt;
    QDeadlineTimer answerBy(Qt::PreciseTimer);
    answerBy.setPreciseDeadline(0, answerByNs, Qt::PreciseTimer);
    request.limits.timeout = std::chrono::milliseconds(std::max<qint64>(0, answerBy.remainingTime()));
    request.limits.maxRedirects = redirects;
    for (qint64 i = 0; i < names && in.status() == QDataStream::Ok; ++i) {
        QString name;
        qint64 count = 0;
        in >> name >> count;
        QList<LinkPreviewUtil::ResolvedAddress> answers;
        for (qint64 j = 0; j < count && in.status() == QDataStream::Ok; ++j) {
            QHostAddress address;
            qint32 kind = 0;
            in >> address >> kind;
            answers.append({address, LinkPreviewUtil::AddressKind(kind)});
        }
        request.limits.fixedAnswers.insert(name, answers);
    }
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return request;
}

QByteArray encodeAnswer(const std::optional<LinkPreviewUtil::PagePreview> &preview)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << answerMark << preview.has_value();
    if (preview) {
        writeOptional(out, preview->title);
        writeOptional(out, preview->description);
        const QImage pixels = preview->thumbnail.convertToFormat(QImage::Format_RGB32);
        out << qint32(pixels.width()) << qint32(pixels.height());
        for (int y = 0; y < pixels.height(); ++y)
            out.writeRawData(reinterpret_cast<const char *>(pixels.constScanLine(y)), 4 * pixels.width());
    }
    return bytes;
}

std::optional<std::optional<LinkPreviewUtil::LPResult>> decodeAnswer(const QByteArray &bytes)
{
    if (bytes.size() > maxAnswerBytes)
        return std::nullopt;
    QDataStream in(bytes);
    quint32 mark = 0;
    bool present = false;
    in >> mark >> present;
    if (mark != answerMark || in.status() != QDataStream::Ok)
        return std::nullopt;
    if (!present)
        return in.atEnd() ? std::optional(std::optional<LinkPreviewUtil::LPResult>()) : std::nullopt;
    LinkPreviewUtil::LPResult result;
    result.title = readOptional<QString>(in);
    result.description = readOptional<QString>(in);
    qint32 width = 0;
    qint32 height = 0;
    in >> width >> height;
    if (in.status() != QDataStream::Ok || width < 0 || height < 0 || width > LinkPreviewUtil::thumbnailPixelSize
        || height > LinkPreviewUtil::thumbnailPixelSize)
        return std::nullopt;
    // The rows as sent, each pixel 0xffRRGGBB: whatever the helper puts there
    // is a colour, and nothing here decodes a file.
    const qsizetype pixelBytes = qsizetype(4) * width * height;
    const qsizetype at = qsizetype(in.device()->pos());
    if (bytes.size() - at != pixelBytes)
        return std::nullopt;
    result.title = boundedOrNone(result.title);
    result.description = boundedOrNone(result.description);
    if (width > 0 && height > 0) {
        QImage pixels(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            std::memcpy(pixels.scanLine(y), bytes.constData() + at + qsizetype(4) * width * y, size_t(4) * width);
        if (const auto jpeg = LinkPreviewUtil::thumbnailJPEG(pixels))
            result.imageData = *jpeg;
    }
    return std::optional<LinkPreviewUtil::LPResult>(result);
}

} // namespace LinkPreviewWire
