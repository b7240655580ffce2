#include "notes/LinkPreviewFetch.h"

#include "notes/NoteWorkQueue.h"

#include <QNetworkReply>
#include <QtConcurrent>

#include <memory>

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
    m_expiry = HtmlPageMetadata::Clock::now() + m_limits.timeout;
    download(m_url, m_limits.maxPageBytes, [this](std::optional<Download> page) { pageLoaded(std::move(page)); });
    return future;
}

void LinkPreviewFetch::download(const QUrl &url, qint64 maxBytes, DownloadDone done)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_limits.maxRedirects);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Mozilla/5.0 (X11; Linux) Quillovane"));
    request.setRawHeader("Accept", "text/html,application/xhtml+xml,image/*;q=0.9,*/*;q=0.5");

    QNetworkReply *reply = m_network.get(request);
    m_reply = reply;
    auto body = std::make_shared<QByteArray>();
    auto refused = std::make_shared<bool>(false);
    auto refuse = [reply, refused] {
        *refused = true;
        reply->abort();
    };

    connect(reply, &QNetworkReply::redirected, this, [reply, refuse](const QUrl &target) {
        if (isWebUrl(target))
            emit reply->redirectAllowed();
        else
            refuse();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, maxBytes, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            refuse();
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, maxBytes, refuse] {
        // Stop reading at the cap instead of holding whatever the server sends.
        body->append(reply->read(maxBytes + 1 - body->size()));
        if (body->size() > maxBytes)
            refuse();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, maxBytes, refused, done] {
        reply->deleteLater();
        if (m_finished)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*refused || reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
            done(std::nullopt);
            return;
        }
        if (body->size() <= maxBytes)
            body->append(reply->read(maxBytes + 1 - body->size()));
        if (body->size() > maxBytes) {
            done(std::nullopt);
            return;
        }
        done(Download{*body, reply->rawHeader("Content-Type"), reply->url()});
    });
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
    QtConcurrent::run(NoteWorkQueue::linkPreviews(), &HtmlPageMetadata::parse, page->body, page->contentType,
                      page->finalUrl, m_expiry)
        .then(this, [this](const std::optional<HtmlPageMetadata> &metadata) { pageParsed(metadata); });
}

void LinkPreviewFetch::pageParsed(const std::optional<HtmlPageMetadata> &page)
{
    if (m_finished)
        return;
    if (!page) {
        finish(std::nullopt);
        return;
    }
    m_partial = LinkPreviewUtil::LPResult{page->title, page->description, std::nullopt};
    m_pictures = page->imageUrls + page->iconUrls;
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
    download(m_pictures.takeFirst(), m_limits.maxImageBytes,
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
    QtConcurrent::run(NoteWorkQueue::linkPreviews(), [bytes = picture->body, expiry = m_expiry] {
        // Queued behind other previews past this one's deadline: its result would
        // be dropped, so the decode is not even started.
        if (HtmlPageMetadata::Clock::now() >= expiry)
            return std::expected<QByteArray, LinkPreviewUtil::ThumbnailError>(
                std::unexpected(LinkPreviewUtil::ThumbnailError::cannotDecodeContentData));
        return LinkPreviewUtil::downscaledJPEG(bytes, LinkPreviewUtil::thumbnailPixelSize,
                                               LinkPreviewUtil::thumbnailQuality);
    }).then(this, [this](const std::expected<QByteArray, LinkPreviewUtil::ThumbnailError> &thumbnail) {
        if (m_finished)
            return;
        if (!thumbnail) {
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
