#pragma once

#include "notes/HtmlPageMetadata.h"
#include "notes/LinkPreviewUtil.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <functional>

class QNetworkReply;

// One link-preview fetch: the page, then its picture or icon, all within one
// time-out. It deletes itself once the result is delivered.
class LinkPreviewFetch : public QObject
{
    Q_OBJECT
public:
    LinkPreviewFetch(const QUrl &url, const LinkPreviewUtil::FetchLimits &limits);

    QFuture<std::optional<LinkPreviewUtil::LPResult>> start();

private:
    struct Download {
        QByteArray body;
        QByteArray contentType;
        QUrl finalUrl;
    };
    using DownloadDone = std::function<void(std::optional<Download>)>;

    // GETs an http(s) address, refusing redirects to any other scheme and bodies
    // past the cap; nothing on any failure.
    void download(const QUrl &url, qint64 maxBytes, DownloadDone done);
    void pageLoaded(std::optional<Download> page);
    void pageParsed(const std::optional<HtmlPageMetadata> &page);
    void tryNextPicture();
    void pictureLoaded(std::optional<Download> picture);
    void finish(std::optional<LinkPreviewUtil::LPResult> result);
    void timedOut();

    QUrl m_url;
    LinkPreviewUtil::FetchLimits m_limits;
    QNetworkAccessManager m_network;
    QTimer m_deadline;
    HtmlPageMetadata::Deadline m_expiry; // the same moment, for the work off the GUI thread
    QPointer<QNetworkReply> m_reply;
    QPromise<std::optional<LinkPreviewUtil::LPResult>> m_promise;
    std::optional<LinkPreviewUtil::LPResult> m_partial; // the page's texts, once parsed
    QList<QUrl> m_pictures;
    bool m_finished = false;
};
