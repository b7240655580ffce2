#pragma once

#include "notes/HtmlPageMetadata.h"
#include "notes/LinkPreviewUtil.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <functional>
#include <memory>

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
    struct Transfer;

    // GETs an http(s) address, following up to maxRedirects redirects to http(s)
    // addresses the fetch may contact, refusing bodies past the cap; nothing on
    // any failure.
    void download(const QUrl &url, qint64 maxBytes, DownloadDone done);
    void resolve(const std::shared_ptr<Transfer> &transfer);
    void get(const std::shared_ptr<Transfer> &transfer);
    void transferEnded(const std::shared_ptr<Transfer> &transfer, QNetworkReply *reply);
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
    // Of the page's own address, once resolved: what else the fetch may contact.
    std::optional<LinkPreviewUtil::AddressKind> m_ownKind;
    std::optional<LinkPreviewUtil::LPResult> m_partial; // the page's texts, once parsed
    QList<QUrl> m_pictures;
    bool m_finished = false;
};
