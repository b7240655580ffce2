#include "notes/LinkPreviewFetch.h"

#include "model/ConsoleLine.h"
#include "model/Later.h"
#include "model/WhenFinished.h"
#include "notes/LinkPreviewAddress.h"
#include "notes/LinkPreviewUtil.h"
#include "notes/previewhelper/LinkPreviewWire.h"
#include "notes/previewhelper/PictureThumbnail.h"

#include <QNetworkReply>

#include <algorithm>
#include <memory>
#include <utility>

#include <zlib.h>

namespace {

QByteArray mimeTypeOf(const QByteArray &contentType)
{
    QByteArray type = contentType;
    if (const qsizetype end = type.indexOf(';'); end >= 0)
        type.truncate(end);
    return type.trimmed().toLower();
}

// What a link's own answer may be to be read as its preview: a page, or a picture
// that is its own preview. Empty: the body says.
bool readsAsPreview(const QByteArray &mimeType)
{
    return mimeType.isEmpty() || mimeType == "text/html" || mimeType == "application/xhtml+xml"
        || mimeType.startsWith("image/");
}

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Inflates a compressed body as it arrives, never past what is wanted of it:
// Qt's own decompression inflates what has arrived before anyone reads it, and
// once the result looks like a bomb fails the reply without giving out any of
// it, the head of a long page included.
class Inflater
{
public:
    explicit Inflater(bool rawAllowed)
        : m_rawAllowed(rawAllowed)
    {
        // Zlib or gzip framing, whichever the body has.
        m_ok = inflateInit2(&m_stream, MAX_WBITS + 32) == Z_OK;
    }
    ~Inflater() { inflateEnd(&m_stream); }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Appends what `input` inflates to to `out`, until `out` holds `limit`
    // bytes. False when the body is not what its encoding says.
    bool inflateInto(const QByteArray &input, QByteArray &out, qint64 limit)
    {
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
        m_stream.avail_in = uInt(input.size());
        while (m_ok && !m_ended && m_stream.avail_in > 0 && out.size() < limit) {
            const qsizetype before = out.size();
            const qsizetype room = std::min<qint64>(limit - before, 64 * 1024);
            out.resize(before + room);
            m_stream.next_out = reinterpret_cast<Bytef *>(out.data() + before);
            m_stream.avail_out = uInt(room);
            const int status = inflate(&m_stream, Z_NO_FLUSH);
            out.resize(before + room - m_stream.avail_out);
            if (status == Z_STREAM_END) {
                m_ended = true;
            } else if (status == Z_DATA_ERROR && m_rawAllowed && m_stream.total_out == 0 && !m_raw) {
                // "deflate" is zlib data, yet some servers send the bare stream.
                m_raw = true;
                inflateEnd(&m_stream);
                m_stream = {};
                m_ok = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
                m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
                m_stream.avail_in = uInt(input.size());
            } else if (status == Z_BUF_ERROR) {
                break; // wants more input than there is
            } else if (status != Z_OK) {
                m_ok = false;
            }
        }
        return m_ok;
    }

private:
    z_stream m_stream{};
    bool m_rawAllowed = false;
    bool m_raw = false;
    bool m_ok = false;
    bool m_ended = false;
};

} // namespace

LinkPreviewFetch::LinkPreviewFetch(const QUrl &url, const LinkPreviewUtil::FetchLimits &limits,
                                   std::unique_ptr<LinkPreviewReader> reader, QObject *parent)
    : QObject(parent)
    , m_url(url)
    , m_limits(limits)
    , m_reader(std::move(reader))
{
    m_deadline.setSingleShot(true);
    // A coarse timer may fire a twentieth of its interval late.
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &LinkPreviewFetch::timedOut);
    m_reader->setWaiting([this](bool waiting) {
        if (m_finished)
            return;
        if (waiting && m_deadline.isActive()) {
            m_deadlineLeft = std::chrono::milliseconds(std::max(0, m_deadline.remainingTime()));
            m_deadline.stop();
        } else if (!waiting && !m_deadline.isActive() && m_deadlineLeft) {
            m_deadline.start(*std::exchange(m_deadlineLeft, std::nullopt));
        }
    });
}

LinkPreviewFetch::~LinkPreviewFetch() = default;

void LinkPreviewFetch::start(Done done)
{
    m_done = std::move(done);
    if (!isWebUrl(m_url)) {
        finish(std::nullopt);
        return;
    }
    m_deadline.start(m_limits.timeout);
    // What Qt reads ahead counts against the page's allowance, so that the page
    // kept and the bytes on their way to it stay within the cap together.
    const qint64 readAhead = std::clamp<qint64>(m_limits.readBufferBytes, 0, m_limits.maxPageBytes);
    download(m_url, m_limits.maxPageBytes - readAhead, PastTheCap::cutAtCap, false,
             [this](std::optional<Download> page) { pageLoaded(std::move(page)); });
}

// One address being fetched, along its redirects.
struct LinkPreviewFetch::Transfer {
    QUrl url; // as the page names it; the connection goes to one of the addresses below
    QList<LinkPreviewAddress::ResolvedAddress> addresses; // its checked addresses not tried yet
    LinkPreviewAddress::AddressKind connectedKind = LinkPreviewAddress::AddressKind::publicAddress; // of the one asked
    qint64 maxBytes = 0;
    PastTheCap pastTheCap = PastTheCap::refuse;
    int redirectsLeft = 0;
    bool picture = false; // its requests count against the page's allowance
    QByteArray body; // inflated, when the body is compressed
    std::unique_ptr<Inflater> inflater;
    bool refused = false;
    bool full = false; // cut at the cap, the rest not wanted
    DownloadDone done;
};

void LinkPreviewFetch::download(const QUrl &url, qint64 maxBytes, PastTheCap pastTheCap, bool picture, DownloadDone done)
{
    auto transfer = std::make_shared<Transfer>();
    transfer->picture = picture;
    transfer->url = url;
    transfer->maxBytes = maxBytes;
    transfer->pastTheCap = pastTheCap;
    transfer->redirectsLeft = m_limits.maxRedirects;
    transfer->done = std::move(done);
    resolve(transfer);
}

void LinkPreviewFetch::resolve(const std::shared_ptr<Transfer> &transfer)
{
    if (!isWebUrl(transfer->url)) {
        transfer->done(std::nullopt);
        return;
    }
    const QString host = transfer->url.host();
    const auto answers = m_limits.fixedAnswers.constFind(host);
    const QFuture<QList<LinkPreviewAddress::ResolvedAddress>> resolved = answers != m_limits.fixedAnswers.cend()
        ? QtFuture::makeReadyFuture(QList<LinkPreviewAddress::ResolvedAddress>(*answers))
        : LinkPreviewAddress::resolveHost(host, m_limits.thisMachine);
    whenFinished(resolved, this, [this, transfer](const QList<LinkPreviewAddress::ResolvedAddress> &addresses) {
        if (m_finished)
            return;
        // The check is made on the addresses the connection will use, not on
        // the name: a name may resolve differently from one look-up to the next.
        // An answer of a local kind is dropped before anything connects to it,
        // whatever its place in the answer: the system puts a loopback answer
        // first, and a public page must not reach this machine through it.
        transfer->addresses.clear();
        for (const LinkPreviewAddress::ResolvedAddress &answer : addresses) {
            if (!m_ownKind || answer.kind == LinkPreviewAddress::AddressKind::publicAddress || answer.kind == *m_ownKind)
                transfer->addresses.append(answer);
        }
        if (transfer->addresses.isEmpty()) {
            transfer->done(std::nullopt);
            return;
        }
        get(transfer);
    });
}

void LinkPreviewFetch::get(const std::shared_ptr<Transfer> &transfer)
{
    // Qt would look the name up again on connecting. Asking for the checked
    // address itself, with the name in the Host header and as the name TLS sends
    // and verifies the certificate against, reaches the same site at the address
    // that was allowed.
    if (transfer->picture) {
        if (m_pictureRequestsLeft == 0) {
            transfer->done(std::nullopt);
            return;
        }
        --m_pictureRequestsLeft;
    }
    QUrl target = transfer->url;
    const LinkPreviewAddress::ResolvedAddress next = transfer->addresses.takeFirst();
    transfer->connectedKind = next.kind;
    target.setHost(next.address.toString());
    QNetworkRequest request(target);
    request.setRawHeader("Host", transfer->url.authority(QUrl::RemoveUserInfo | QUrl::FullyEncoded).toLatin1());
    request.setPeerVerifyName(transfer->url.host());
    // HTTP/2 names the site by the address asked for, not by the Host header.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Each redirect's target is resolved and checked as the first address was.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Mozilla/5.0 (X11; Linux) Quillovane"));
    request.setRawHeader("Accept", "text/html,application/xhtml+xml,image/*;q=0.9,*/*;q=0.5");
    // Named here, Qt leaves a compressed body to be inflated by the fetch.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");

    QNetworkReply *reply = m_network.get(request);
    m_reply = reply;
    const qint64 readBuffer = m_limits.readBufferBytes;
    reply->setReadBufferSize(readBuffer);
    // Qt 6.4 passes the limit to its HTTP thread only once the request has started
    // there, which may be after get() returns; set again then, it holds.
    QMetaObject::invokeMethod(
        reply, [reply, readBuffer] { reply->setReadBufferSize(readBuffer); }, Qt::QueuedConnection);
    transfer->body.clear();
    transfer->inflater.reset();
    // Room for the whole cap at once: growing step by step would copy the body
    // and hold it twice for a moment. Pages not written to take no memory.
    transfer->body.reserve(transfer->maxBytes + 1);
    transfer->refused = false;
    transfer->full = false;
    // Aborted from outside the reply's own signal: Qt's decompression, asked to
    // stop while it hands out inflated bytes, complains and goes on inflating.
    auto stop = [this, reply] {
        Later::call(this, [reply = QPointer<QNetworkReply>(reply)] {
            if (reply)
                reply->abort();
        });
    };
    auto refuse = [transfer, stop] {
        transfer->refused = true;
        stop();
    };

    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, transfer, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (transfer->pastTheCap == PastTheCap::refuse && length.isValid() && length.toLongLong() > transfer->maxBytes)
            refuse();
        // Only the body of an answer counts; a redirect's is never read.
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (code < 200 || code >= 300)
            return;
        // A body that would be thrown away once read is not read at all.
        if (!transfer->picture && !readsAsPreview(mimeTypeOf(reply->rawHeader("Content-Type")))) {
            refuse();
            return;
        }
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate")
            transfer->inflater = std::make_unique<Inflater>(encoding == "deflate");
        else if (!encoding.isEmpty() && encoding != "identity")
            refuse(); // not one it asked for
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, transfer, refuse, stop] {
        // Stop reading at the cap instead of holding whatever the server sends;
        // a compressed body counts as what it inflates to.
        if (transfer->refused || transfer->full)
            return;
        if (!takeBody(*transfer, *reply)) {
            refuse();
            return;
        }
        if (transfer->body.size() <= transfer->maxBytes)
            return;
        if (transfer->pastTheCap == PastTheCap::refuse) {
            refuse();
            return;
        }
        transfer->body.truncate(transfer->maxBytes);
        transfer->full = true;
        stop();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, transfer] { transferEnded(transfer, reply); });
}

void LinkPreviewFetch::transferEnded(const std::shared_ptr<Transfer> &transfer, QNetworkReply *reply)
{
    reply->deleteLater();
    if (m_finished)
        return;
    if (transfer->refused) {
        transfer->done(std::nullopt);
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The note's own link has answered: its page is of the kind of the address
    // that answered, not of an answer that was never used.
    if (status.isValid() && !m_ownKind)
        m_ownKind = transfer->connectedKind;
    if (transfer->full) {
        const int code = status.toInt();
        if (code >= 200 && code < 300)
            transfer->done(Download{std::exchange(transfer->body, {}), reply->rawHeader("Content-Type"), transfer->url});
        else
            transfer->done(std::nullopt);
        return;
    }
    if (!status.isValid()) {
        // Nothing answered at this address (refused, unreachable): the name's next one may.
        if (reply->error() != QNetworkReply::NoError && !transfer->addresses.isEmpty())
            get(transfer);
        else
            transfer->done(std::nullopt);
        return;
    }
    const int code = status.toInt();
    if (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) {
        const QByteArray location = reply->rawHeader("Location");
        if (location.isEmpty() || transfer->redirectsLeft == 0) {
            transfer->done(std::nullopt);
            return;
        }
        --transfer->redirectsLeft;
        transfer->url = transfer->url.resolved(QUrl::fromEncoded(location));
        resolve(transfer);
        return;
    }
    if (reply->error() != QNetworkReply::NoError || code < 200 || code >= 300) {
        transfer->done(std::nullopt);
        return;
    }
    if (transfer->body.size() <= transfer->maxBytes && !takeBody(*transfer, *reply)) {
        transfer->done(std::nullopt);
        return;
    }
    if (transfer->body.size() > transfer->maxBytes) {
        if (transfer->pastTheCap == PastTheCap::refuse) {
            transfer->done(std::nullopt);
            return;
        }
        transfer->body.truncate(transfer->maxBytes);
    }
    transfer->done(Download{std::exchange(transfer->body, {}), reply->rawHeader("Content-Type"), transfer->url});
}

bool LinkPreviewFetch::takeBody(Transfer &transfer, QNetworkReply &reply)
{
    const qint64 wanted = transfer.maxBytes + 1;
    if (!transfer.inflater) {
        transfer.body.append(reply.read(wanted - transfer.body.size()));
        return true;
    }
    // What is read here is small: a compressed body arrives a read buffer at a
    // time, and inflating stops one byte past the cap.
    while (transfer.body.size() < wanted && reply.bytesAvailable() > 0) {
        if (!transfer.inflater->inflateInto(reply.read(64 * 1024), transfer.body, wanted))
            return false;
    }
    return true;
}

void LinkPreviewFetch::pageLoaded(std::optional<Download> page)
{
    if (m_finished)
        return;
    if (!page) {
        finish(std::nullopt);
        return;
    }
    m_pageArrived = true;
    const QByteArray type = mimeTypeOf(page->contentType);
    if (type.startsWith("image/")) {
        // A link straight to a picture: the picture is its own preview.
        m_partial = LinkPreviewUtil::LPResult{};
        pictureLoaded(std::move(page));
        return;
    }
    if (!readsAsPreview(type)) {
        finish(std::nullopt);
        return;
    }
    m_reader->readPage(page->body, page->contentType, page->finalUrl,
                       [this](std::optional<LinkPreviewReader::Page> read) { pageRead(std::move(read)); });
}

void LinkPreviewFetch::pageRead(std::optional<LinkPreviewReader::Page> page)
{
    if (m_finished)
        return;
    if (!page) {
        finish(std::nullopt);
        return;
    }
    m_partial = LinkPreviewUtil::LPResult{page->title, page->description, std::nullopt};
    // The reader's addresses are checked as the page's own was, each one as it
    // is contacted.
    m_pictures = page->pictures;
    if (m_pictures.size() > LinkPreviewWire::maxPictureCandidates)
        m_pictures.resize(LinkPreviewWire::maxPictureCandidates);
    tryNextPicture();
}

void LinkPreviewFetch::tryNextPicture()
{
    if (m_finished)
        return;
    if (m_pictures.isEmpty() || m_pictureRequestsLeft == 0) {
        finish(m_partial);
        return;
    }
    download(m_pictures.takeFirst(), m_limits.maxImageBytes, PastTheCap::refuse, true,
             [this](std::optional<Download> picture) { pictureLoaded(std::move(picture)); });
}

void LinkPreviewFetch::pictureLoaded(std::optional<Download> picture)
{
    if (m_finished)
        return;
    if (!picture) {
        tryNextPicture();
        return;
    }
    m_reader->readPicture(picture->body, m_limits.maxPicturePixels, [this](std::optional<QImage> pixels) {
        if (m_finished)
            return;
        if (!pixels) {
            // The reader failed: nothing it said is kept.
            finish(std::nullopt);
            return;
        }
        if (pixels->isNull()) {
            tryNextPicture();
            return;
        }
        // Encoded here from pixels counted one by one: never a file the reader made.
        if (const auto jpeg = PictureThumbnail::thumbnailJPEG(*pixels))
            m_partial->imageData = *jpeg;
        finish(m_partial);
    });
}

void LinkPreviewFetch::timedOut()
{
    // The helper says how its part went; a page that never came has only this to
    // say why its link got no preview.
    if (!m_pageArrived)
        printConsoleLine(QStringLiteral("Link preview of %1: the page did not arrive in time").arg(m_url.host()));
    // A page that has not been read gives nothing; a page whose picture is late
    // keeps its texts.
    finish(m_partial);
}

void LinkPreviewFetch::finish(std::optional<LinkPreviewUtil::LPResult> result)
{
    if (m_finished)
        return;
    m_finished = true;
    m_deadline.stop();
    if (m_reply)
        m_reply->abort();
    // Its helper ends now, and has said how it went, before the preview is
    // answered.
    m_reader->end();
    deleteLater();
    if (m_done)
        std::exchange(m_done, {})(std::move(result));
}
