#include "notes/LinkPreviewWire.h"

#include <QBuffer>
#include <QDataStream>
#include <QImageReader>

#include <algorithm>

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

bool isThumbnail(const QByteArray &bytes)
{
    if (bytes.size() > LinkPreviewUtil::maxThumbnailBytes)
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const QSize size = reader.size();
    return reader.canRead() && size.isValid() && size.width() <= LinkPreviewUtil::thumbnailPixelSize
        && size.height() <= LinkPreviewUtil::thumbnailPixelSize;
}

} // namespace

QByteArray encodeRequest(const QUrl &url, const LinkPreviewUtil::FetchLimits &limits, QDeadlineTimer answerBy)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << requestMark << url << answerBy.deadlineNSecs() << limits.maxPageBytes << limits.maxImageBytes
        << limits.maxPicturePixels << qint32(limits.maxRedirects) << limits.readBufferBytes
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
        >> request.limits.maxPicturePixels >> redirects >> request.limits.readBufferBytes >> names;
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

QByteArray encodeAnswer(const std::optional<LinkPreviewUtil::LPResult> &result)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << answerMark << result.has_value();
    if (result) {
        writeOptional(out, result->title);
        writeOptional(out, result->description);
        writeOptional(out, result->imageData);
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
        return std::optional<LinkPreviewUtil::LPResult>();
    LinkPreviewUtil::LPResult result;
    result.title = readOptional<QString>(in);
    result.description = readOptional<QString>(in);
    result.imageData = readOptional<QByteArray>(in);
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    result.title = boundedOrNone(result.title);
    result.description = boundedOrNone(result.description);
    if (result.imageData && !isThumbnail(*result.imageData))
        result.imageData = std::nullopt;
    return std::optional<LinkPreviewUtil::LPResult>(result);
}

} // namespace LinkPreviewWire
