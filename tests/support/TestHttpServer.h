#pragma once

#include "Waiting.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

// A small HTTP/1.1 server on 127.0.0.1 for tests: it records every request and
// answers with a canned reply per path, or misbehaves on purpose. Each connection
// carries one request and is closed after the reply.
struct RecordedRequest {
    QByteArray method;
    QByteArray path; // with the query, as sent
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

struct CannedReply {
    enum class Behaviour {
        respond, // status, headers and body
        stall, // read the request, never answer
        closeMidReply, // announce the whole body, send half, hang up
        hangUp, // close without a byte
        holdOpen, // status, headers and body, then silence on a connection left open
    };

    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Behaviour behaviour = Behaviour::respond;
    int delayMs = 0; // wait this long before answering
    bool announceLength = true; // false: no Content-Length, the body ends when the connection does
    // The body in this many pieces, pieceIntervalMs apart, as a slow network brings it.
    int pieces = 1;
    int pieceIntervalMs = 0;

    static CannedReply json(const QByteArray &body, int status = 200);
    static CannedReply text(const QByteArray &body, const QByteArray &contentType, int status = 200);
    static CannedReply redirect(const QByteArray &location, int status = 302);
    static CannedReply misbehave(Behaviour behaviour);
};

class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    // Listens on 127.0.0.1 (or the address given) at a free port.
    bool start(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    quint16 port() const;
    QUrl url(const QString &path = QStringLiteral("/")) const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    // The reply for a path (without the query); any other path gets the fallback,
    // which is a 404 until set.
    void setReply(const QByteArray &path, const CannedReply &reply);
    void setFallbackReply(const CannedReply &reply);

    QList<RecordedRequest> requests() const { return m_requests; }
    RecordedRequest lastRequest() const { return m_requests.value(m_requests.size() - 1); }
    void clearRequests() { m_requests.clear(); }
    // Runs the event loop until n requests arrived in all, or the time is up.
    bool waitForRequests(int n, int timeoutMs = defaultWaitMs);

signals:
    void requestReceived(const RecordedRequest &request);

private:
    void onNewConnection();
    void tryHandle(class QTcpSocket *socket);
    void answer(QTcpSocket *socket, const RecordedRequest &request);
    void send(QTcpSocket *socket, const CannedReply &reply);

    QTcpServer m_server;
    QHash<QByteArray, CannedReply> m_replies;
    CannedReply m_fallback;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
