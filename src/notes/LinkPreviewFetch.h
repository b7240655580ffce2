#pragma once

#include "notes/LinkPreviewAddress.h"
#include "notes/LinkPreviewReader.h"
#include "notes/LinkPreviewUtil.h"
#include "notes/previewhelper/LinkPreviewWire.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QNetworkReply;

// One link-preview fetch in the application: the page, then its pictures, all
// within one time-out, each address resolved and checked before it is
// contacted (see FetchLimits). No byte of the page or its pictures is parsed or
// decoded here: the reader does that (a helper process of the link's own), and
// what it answers is checked again (its picture addresses go through the same
// checks, at most maxPictureCandidates requests with their redirects) and its
// pixels encoded here. Runs on the thread that creates it, which needs an
// event loop; it deletes itself once the result is delivered.
class LinkPreviewFetch : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<LinkPreviewUtil::LPResult>)>;
    LinkPreviewFetch(const QUrl &url, const LinkPreviewUtil::FetchLimits &limits,
                     std::unique_ptr<LinkPreviewReader> reader, QObject *parent = nullptr);
    ~LinkPreviewFetch() override;

    // `done` runs once, on this object's thread: at once for an address that is
    // not http or https.
    void start(Done done);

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
    // addresses the fetch may contact; nothing on any failure. A picture's
    // requests, its redirects among them, count against the page's allowance.
    void download(const QUrl &url, qint64 maxBytes, PastTheCap pastTheCap, bool picture, DownloadDone done);
    void resolve(const std::shared_ptr<Transfer> &transfer);
    void get(const std::shared_ptr<Transfer> &transfer);
    void transferEnded(const std::shared_ptr<Transfer> &transfer, QNetworkReply *reply);
    // Reads what has arrived into the body, inflated, up to one byte past the
    // cap; false when a compressed body does not inflate.
    static bool takeBody(Transfer &transfer, QNetworkReply &reply);
    void pageLoaded(std::optional<Download> page);
    void pageRead(std::optional<LinkPreviewReader::Page> page);
    void tryNextPicture();
    void pictureLoaded(std::optional<Download> picture);
    void finish(std::optional<LinkPreviewUtil::LPResult> result);
    void timedOut();

    QUrl m_url;
    LinkPreviewUtil::FetchLimits m_limits;
    std::unique_ptr<LinkPreviewReader> m_reader;
    QNetworkAccessManager m_network;
    QTimer m_deadline;
    // What was left of the time-out while the reader waits for a place.
    std::optional<std::chrono::milliseconds> m_deadlineLeft;
    QPointer<QNetworkReply> m_reply;
    Done m_done;
    // Of the address that answered for the note's own link: what else the fetch
    // may contact. Until then the link's own answers are all tried.
    std::optional<LinkPreviewAddress::AddressKind> m_ownKind;
    std::optional<LinkPreviewUtil::LPResult> m_partial; // the page's texts, once read
    QList<QUrl> m_pictures;
    int m_pictureRequestsLeft = LinkPreviewWire::maxPictureCandidates;
    bool m_pageArrived = false;
    bool m_finished = false;
};
