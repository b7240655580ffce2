#include "notes/LinkPreviewFetch.h"

#include <QNetworkReply>
#include <QtConcurrent>

#include <memory>
#include <utility>

namespace {

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QByteArray mimeTypeOf(const QByteArray &contentType)
{
    QByteArray type = contentType;
    if (const qsizetype end = type.indexOf(';'); end >= 0)
        type.truncate(end);
    return type.trimmed().toLower();
}

} // namespace

LinkPreviewFetch::LinkPreviewFetch(const QUrl &url, const LinkPreviewUtil::FetchLimits &limits)
    : m_url(url)
    , m_limits(limits)
{
    m_deadline.setSingleShot(true);
    // A coarse timer may fire a twentieth of its interval late, past the moment
    // the application stops waiting for this process.
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &LinkPreviewFetch::timedOut);
}

QFuture<std::optional<LinkPreviewUtil::LPResult>> LinkPreviewFetch::start()
{
    m_promise.start();
    auto future = m_promise.future();
    if (!isWebUrl(m_url)) {
        finish(std::nullopt);
        return future;
    }
    m_deadline.start(m_limits.timeout);
    download(m_url, m_limits.maxPageBytes, PastTheCap::cutAtCap,
             [this](std::optional<Download> page) { pageLoaded(std::move(page)); });
    return future;
}

// One address being fetched, along its redirects.
struct LinkPreviewFetch::Transfer {
    QUrl url; // as the page names it; the connection goes to one of the addresses below
    QList<LinkPreviewUtil::ResolvedAddress> addresses; // its checked addresses not tried yet
    LinkPreviewUtil::AddressKind connectedKind = LinkPreviewUtil::AddressKind::publicAddress; // of the one asked
    qint64 maxBytes = 0;
    PastTheCap pastTheCap = PastTheCap::refuse;
    int redirectsLeft = 0;
    QByteArray body;
    bool refused = false;
    bool full = false; // cut at the cap, the rest not wanted
    DownloadDone done;
};

void LinkPreviewFetch::download(const QUrl &url, qint64 maxBytes, PastTheCap pastTheCap, DownloadDone done)
{
    auto transfer = std::make_shared<Transfer>();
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
    QFuture<QList<LinkPreviewUtil::ResolvedAddress>> resolved;
    if (answers != m_limits.fixedAnswers.cend()) {
        QPromise<QList<LinkPreviewUtil::ResolvedAddress>> fixed;
        fixed.start();
        fixed.addResult(*answers);
        fixed.finish();
        resolved = fixed.future();
    } else {
        resolved = LinkPreviewUtil::resolveHost(host);
    }
    resolved.then(this, [this, transfer](const QList<LinkPreviewUtil::ResolvedAddress> &addresses) {
        if (m_finished)
            return;
        // The check is made on the addresses the connection will use, not on
        // the name: a name may resolve differently from one look-up to the next.
        // An answer of a local kind is dropped before anything connects to it,
        // whatever its place in the answer: the system puts a loopback answer
        // first, and a public page must not reach this machine through it.
        transfer->addresses.clear();
        for (const LinkPreviewUtil::ResolvedAddress &answer : addresses) {
            if (!m_ownKind || answer.kind == LinkPreviewUtil::AddressKind::publicAddress || answer.kind == *m_ownKind)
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
    QUrl target = transfer->url;
    const LinkPreviewUtil::ResolvedAddress next = transfer->addresses.takeFirst();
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

    QNetworkReply *reply = m_network.get(request);
    m_reply = reply;
    const qint64 readBuffer = m_limits.readBufferBytes;
    reply->setReadBufferSize(readBuffer);
    // Qt 6.4 passes the limit to its HTTP thread only once the request has started
    // there, which may be after get() returns; set again then, it holds.
    QMetaObject::invokeMethod(
        reply, [reply, readBuffer] { reply->setReadBufferSize(readBuffer); }, Qt::QueuedConnection);
    transfer->body.clear();
    // Room for the whole cap at once: growing step by step would copy the body
    // and hold it twice for a moment. Pages not written to take no memory.
    transfer->body.reserve(transfer->maxBytes + 1);
    transfer->refused = false;
    transfer->full = false;
    // Aborted from outside the reply's own signal: Qt's decompression, asked to
    // stop while it hands out inflated bytes, complains and goes on inflating.
    auto stop = [this, reply] {
        QMetaObject::invokeMethod(
            this,
            [reply = QPointer<QNetworkReply>(reply)] {
                if (reply)
                    reply->abort();
            },
            Qt::QueuedConnection);
    };
    auto refuse = [transfer, stop] {
        transfer->refused = true;
        stop();
    };

    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, transfer, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (transfer->pastTheCap == PastTheCap::refuse && length.isValid() && length.toLongLong() > transfer->maxBytes)
            refuse();
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, transfer, refuse, stop] {
        // Stop reading at the cap instead of holding whatever the server sends;
        // a compressed body counts as what it inflates to.
        if (transfer->refused || transfer->full)
            return;
        transfer->body.append(reply->read(transfer->maxBytes + 1 - transfer->body.size()));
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
    if (transfer->body.size() <= transfer->maxBytes)
        transfer->body.append(reply->read(transfer->maxBytes + 1 - transfer->body.size()));
    if (transfer->body.size() > transfer->maxBytes) {
        if (transfer->pastTheCap == PastTheCap::refuse) {
            transfer->done(std::nullopt);
            return;
        }
        transfer->body.truncate(transfer->maxBytes);
    }
    transfer->done(Download{std::exchange(transfer->body, {}), reply->rawHeader("Content-Type"), transfer->url});
}

void LinkPreviewFetch::pageLoaded(std::optional<Download> page)
{
    if (m_finished)
        return;
    if (!page) {
        finish(std::nullopt);
        return;
    }
    const QByteArray type = mimeTypeOf(page->contentType);
    if (type.startsWith("image/")) {
        // A link straight to a picture: the picture is its own preview.
        m_partial = LinkPreviewUtil::LPResult{};
        pictureLoaded(std::move(page));
        return;
    }
    if (!type.isEmpty() && type != "text/html" && type != "application/xhtml+xml") {
        finish(std::nullopt);
        return;
    }
    // Off this thread, so that the time-out still answers while a page made to
    // hurt keeps the parser busy.
    QtConcurrent::run(&HtmlPageMetadata::parse, page->body, page->contentType, page->finalUrl)
        .then(this, [this](const HtmlPageMetadata &metadata) { pageParsed(metadata); });
}

void LinkPreviewFetch::pageParsed(const HtmlPageMetadata &page)
{
    if (m_finished)
        return;
    m_partial = LinkPreviewUtil::LPResult{page.title, page.description, std::nullopt};
    m_pictures = page.imageUrls + page.iconUrls;
    tryNextPicture();
}

void LinkPreviewFetch::tryNextPicture()
{
    if (m_finished)
        return;
    if (m_pictures.isEmpty()) {
        finish(m_partial);
        return;
    }
    download(m_pictures.takeFirst(), m_limits.maxImageBytes, PastTheCap::refuse,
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
    QtConcurrent::run(&LinkPreviewUtil::remoteThumbnail, picture->body, m_limits.maxPicturePixels)
        .then(this, [this](const std::expected<QByteArray, LinkPreviewUtil::ThumbnailError> &thumbnail) {
            if (m_finished)
                return;
            if (!thumbnail || thumbnail->size() > LinkPreviewUtil::maxThumbnailBytes) {
                tryNextPicture();
                return;
            }
            m_partial->imageData = *thumbnail;
            finish(m_partial);
        });
}

void LinkPreviewFetch::timedOut()
{
    // A page that has not arrived gives nothing; a page whose picture is late
    // keeps its texts.
    finish(m_partial);
}

void LinkPreviewFetch::finish(std::optional<LinkPreviewUtil::LPResult> result)
{
    if (m_finished)
        return;
    m_finished = true;
    m_deadline.stop();
    m_promise.addResult(std::move(result));
    m_promise.finish();
    if (m_reply)
        m_reply->abort();
    deleteLater();
}
