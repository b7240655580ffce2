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
// time-out. It deletes itself once the result is delivered. It runs in the
// link-preview helper process: its parse and decodes run on threads of that
// process which nothing waits for, so the answer at the time-out is whatever
// was ready by then.
class LinkPreviewFetch : public QObject
{
    Q_OBJECT
public:
    LinkPreviewFetch(const QUrl &url, const LinkPreviewUtil::FetchLimits &limits);

    QFuture<std::optional<LinkPreviewUtil::PagePreview>> start();

private:
    struct Download {
        QByteArray body;
        QByteArray contentType;
        QUrl finalUrl;
    };
    using DownloadDone = std::function<void(std::optional<Download>)>;
    struct Transfer;

    // Past maxBytes a body is refused, or with cutAtCap kept up to maxBytes.
    enum class PastTheCap { refuse, cutAtCap };
    // GETs an http(s) address, following up to maxRedirects redirects to http(s)
    // addresses the fetch may contact; nothing on any failure.
    void download(const QUrl &url, qint64 maxBytes, PastTheCap pastTheCap, DownloadDone done);
    void resolve(const std::shared_ptr<Transfer> &transfer);
    void get(const std::shared_ptr<Transfer> &transfer);
    void transferEnded(const std::shared_ptr<Transfer> &transfer, QNetworkReply *reply);
    // Reads what has arrived into the body, inflated, up to one byte past the
    // cap; false when a compressed body does not inflate.
    static bool takeBody(Transfer &transfer, QNetworkReply &reply);
    void pageLoaded(std::optional<Download> page);
    void pageParsed(const HtmlPageMetadata &page);
    void tryNextPicture();
    void pictureLoaded(std::optional<Download> picture);
    void finish(std::optional<LinkPreviewUtil::PagePreview> result);
    void timedOut();

    QUrl m_url;
    LinkPreviewUtil::FetchLimits m_limits;
    QNetworkAccessManager m_network;
    QTimer m_deadline;
    QPointer<QNetworkReply> m_reply;
    QPromise<std::optional<LinkPreviewUtil::PagePreview>> m_promise;
    // Of the address that answered for the note's own link: what else the fetch
    // may contact. Until then the link's own answers are all tried.
    std::optional<LinkPreviewUtil::AddressKind> m_ownKind;
    std::optional<LinkPreviewUtil::PagePreview> m_partial; // the page's texts, once parsed
    QList<QUrl> m_pictures;
    bool m_finished = false;
};
