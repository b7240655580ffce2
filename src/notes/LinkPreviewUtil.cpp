#include "notes/LinkPreviewUtil.h"

#include "notes/LinkPreviewHelpers.h"
#include "notes/NoteImageDecoder.h"

#include <QBuffer>
#include <QHostInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QNetworkInterface>
#include <QPainter>
#include <QPromise>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <memory>

namespace LinkPreviewUtil {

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

QString boundedText(const QString &text)
{
    auto isCombining = [](char32_t c) {
        switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            return true;
        default:
            return false;
        }
    };

    // One unit past the bound, and one more for a surrogate pair, is all the cut
    // below looks at: the rest of a megabyte title is never copied.
    QString kept;
    int run = 0;
    for (qsizetype i = 0; i < text.size() && kept.size() <= maxTextLength + 1; ++i) {
        const qsizetype start = i;
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Format)
            continue;
        if (category == QChar::Other_Control) {
            // A line break or tab separates words; other controls draw as boxes
            // or nothing, and a card clips around them mid-glyph.
            if (QChar::isSpace(c)) {
                kept.append(QLatin1Char(' '));
                run = 0;
            }
            continue;
        }
        run = isCombining(c) ? run + 1 : 0;
        if (run > maxCombiningRun)
            continue;
        kept.append(QStringView(text).sliced(start, i + 1 - start));
    }
    if (kept.size() <= maxTextLength)
        return kept;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, kept);
    graphemes.setPosition(maxTextLength);
    qsizetype cut = graphemes.isAtBoundary() ? maxTextLength : graphemes.toPreviousBoundary();
    // A single grapheme longer than the bound (an endless emoji sequence) is cut
    // between code points instead of leaving nothing.
    if (cut <= 0) {
        cut = maxTextLength;
        if (kept.at(cut - 1).isHighSurrogate())
            --cut;
    }
    kept.truncate(cut);
    return kept;
}

std::optional<QUrl> firstURL(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // One link and nothing else: any blank inside means several words.
    for (const QChar c : trimmed) {
        if (c.isSpace())
            return std::nullopt;
    }
    // Punctuation that closes a sentence is not part of a link, so a text ending
    // in it is a link followed by something else.
    static const QString sentenceEnd = QStringLiteral(".,;:!?'\"");
    if (sentenceEnd.contains(trimmed.back()))
        return std::nullopt;

    QString candidate = trimmed;
    if (candidate.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        candidate.prepend(QLatin1String("http://"));
    const QUrl url(candidate);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

namespace {

// The IPv4 address an address is or carries: itself, or one of the IPv6 forms
// that stand for an IPv4 address (mapped, compatible, NAT64, 6to4).
std::optional<quint32> ipv4Inside(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toIPv4Address();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    const auto zeroes = [&bytes](int from, int to) {
        return std::all_of(bytes.c + from, bytes.c + to, [](quint8 byte) { return byte == 0; });
    };
    const auto quad = [&bytes](int at) {
        return quint32(bytes[at]) << 24 | quint32(bytes[at + 1]) << 16 | quint32(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    if (zeroes(0, 10) && bytes[10] == 0xff && bytes[11] == 0xff)
        return quad(12); // ::ffff:a.b.c.d
    if (zeroes(0, 12)) {
        const quint32 v4 = quad(12);
        // :: and ::1 are IPv6's own unspecified and loopback addresses.
        if (v4 > 1)
            return v4; // ::a.b.c.d
        return std::nullopt;
    }
    if (bytes[0] == 0x00 && bytes[1] == 0x64 && bytes[2] == 0xff && bytes[3] == 0x9b && zeroes(4, 12))
        return quad(12); // 64:ff9b::a.b.c.d
    if (bytes[0] == 0x20 && bytes[1] == 0x02)
        return quad(2); // 2002:aabb:ccdd::
    return std::nullopt;
}

bool isThisMachine(const QHostAddress &address, const QList<QHostAddress> &thisMachine)
{
    const std::optional<quint32> v4 = ipv4Inside(address);
    return std::any_of(thisMachine.cbegin(), thisMachine.cend(), [&](const QHostAddress &own) {
        if (v4)
            return own.protocol() == QAbstractSocket::IPv4Protocol && own.toIPv4Address() == *v4;
        // Compared without the scope: fe80::1 is this machine on any of its links.
        const Q_IPV6ADDR a = address.toIPv6Address();
        const Q_IPV6ADDR b = own.toIPv6Address();
        return own.protocol() == QAbstractSocket::IPv6Protocol && std::equal(a.c, a.c + 16, b.c);
    });
}

} // namespace

AddressKind addressKind(const QHostAddress &address, const QList<QHostAddress> &thisMachine)
{
    if (isThisMachine(address, thisMachine))
        return AddressKind::loopback;
    if (const std::optional<quint32> v4 = ipv4Inside(address)) {
        struct Range {
            quint32 network;
            int prefix;
            AddressKind kind;
        };
        static constexpr Range ranges[] = {
            {0x00000000, 8, AddressKind::unspecified},     {0x7f000000, 8, AddressKind::loopback},
            {0x0a000000, 8, AddressKind::privateNetwork},  {0xac100000, 12, AddressKind::privateNetwork},
            {0xc0a80000, 16, AddressKind::privateNetwork}, {0x64400000, 10, AddressKind::privateNetwork},
            {0xa9fe0000, 16, AddressKind::linkLocal},
        };
        for (const Range &range : ranges) {
            if ((*v4 >> (32 - range.prefix)) == (range.network >> (32 - range.prefix)))
                return range.kind;
        }
        return AddressKind::publicAddress;
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return AddressKind::unspecified;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    if (address.isLoopback())
        return AddressKind::loopback;
    if (std::all_of(std::begin(bytes.c), std::end(bytes.c), [](quint8 byte) { return byte == 0; }))
        return AddressKind::unspecified;
    if (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80)
        return AddressKind::linkLocal;
    if ((bytes[0] & 0xfe) == 0xfc)
        return AddressKind::uniqueLocal;
    return AddressKind::publicAddress;
}

QList<QHostAddress> thisMachinesAddresses()
{
    return QNetworkInterface::allAddresses();
}

QFuture<QList<ResolvedAddress>> resolveHost(const QString &host, const QList<QHostAddress> &thisMachine)
{
    const auto resolved = [thisMachine](const QList<QHostAddress> &addresses) {
        QList<ResolvedAddress> out;
        for (const QHostAddress &address : addresses)
            out.append({address, addressKind(address, thisMachine)});
        return out;
    };
    if (const QHostAddress literal(host); !literal.isNull())
        return QtFuture::makeReadyFuture(resolved({literal}));
    auto promise = std::make_shared<QPromise<QList<ResolvedAddress>>>();
    promise->start();
    // QHostInfo looks names up on threads of its own and answers on this one.
    QHostInfo::lookupHost(host, [promise, resolved](const QHostInfo &info) {
        promise->addResult(resolved(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>()));
        promise->finish();
    });
    return promise->future();
}

QFuture<std::optional<LPResult>> fetchLPMetadata(const QUrl &url, const FetchLimits &limits)
{
    return LinkPreviewHelpers::fetch(url, limits);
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
        NoteImageDecoder::allowLargeImage(reader);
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

} // namespace LinkPreviewUtil
