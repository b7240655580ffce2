#include "TestHttpServer.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QTest>

#include <memory>

CannedReply CannedReply::json(const QByteArray &body, int status)
{
    return text(body, "application/json", status);
}

CannedReply CannedReply::text(const QByteArray &body, const QByteArray &contentType, int status)
{
    CannedReply reply;
    reply.status = status;
    reply.reason = status == 200 ? QByteArray("OK") : QByteArray("Status");
    reply.headers = {{"Content-Type", contentType}};
    reply.body = body;
    return reply;
}

CannedReply CannedReply::redirect(const QByteArray &location, int status)
{
    CannedReply reply;
    reply.status = status;
    reply.reason = "Found";
    reply.headers = {{"Location", location}};
    return reply;
}

CannedReply CannedReply::misbehave(Behaviour behaviour)
{
    CannedReply reply = json(QByteArray(4096, 'x'));
    reply.behaviour = behaviour;
    return reply;
}

TestHttpServer::TestHttpServer(QObject *parent)
    : QObject(parent)
{
    m_fallback.status = 404;
    m_fallback.reason = "Not Found";
    m_fallback.body = "not found";
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
}

TestHttpServer::~TestHttpServer()
{
    // Open sockets are deleted with the server after the members they report to.
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

bool TestHttpServer::start(const QHostAddress &address)
{
    return m_server.listen(address, 0);
}

quint16 TestHttpServer::port() const
{
    return m_server.serverPort();
}

QString TestHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QUrl TestHttpServer::url(const QString &path) const
{
    return QUrl(baseUrl() + path);
}

void TestHttpServer::setReply(const QByteArray &path, const CannedReply &reply)
{
    m_replies.insert(path, reply);
}

void TestHttpServer::setFallbackReply(const CannedReply &reply)
{
    m_fallback = reply;
}

bool TestHttpServer::waitForRequests(int n, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (m_requests.size() < n && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    return m_requests.size() >= n;
}

void TestHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { tryHandle(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void TestHttpServer::tryHandle(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();

    m_requests.append(request);
    emit requestReceived(request);
    answer(socket, request);
}

void TestHttpServer::answer(QTcpSocket *socket, const RecordedRequest &request)
{
    QByteArray path = request.path;
    if (const qsizetype q = path.indexOf('?'); q >= 0)
        path.truncate(q);
    const CannedReply reply = m_replies.value(path, m_fallback);
    if (reply.delayMs > 0) {
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(reply.delayMs, this, [this, guarded, reply] {
            if (guarded)
                send(guarded, reply);
        });
        return;
    }
    send(socket, reply);
}

void TestHttpServer::send(QTcpSocket *socket, const CannedReply &reply)
{
    switch (reply.behaviour) {
    case CannedReply::Behaviour::stall:
        return;
    case CannedReply::Behaviour::hangUp:
        socket->disconnectFromHost();
        return;
    case CannedReply::Behaviour::respond:
    case CannedReply::Behaviour::closeMidReply:
    case CannedReply::Behaviour::holdOpen:
        break;
    }

    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    if (reply.announceLength)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (reply.behaviour == CannedReply::Behaviour::respond && reply.pieces > 1) {
        socket->write(out);
        socket->flush();
        // One timer sends the pieces one after the other: timers of their own could
        // fire out of order (long ones are coarse), and the body would arrive mixed up.
        const qsizetype pieceSize = (reply.body.size() + reply.pieces - 1) / reply.pieces;
        auto *timer = new QTimer(socket);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(reply.pieceIntervalMs);
        auto sent = std::make_shared<qsizetype>(0);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        const int interval = qMax(1, reply.pieceIntervalMs);
        // Pieces are due by the clock, not by ticks: a test that blocks its own event
        // loop for a while (waiting for a tool it runs) gets the pieces that fell due
        // meanwhile at once, instead of one per turn of its loop.
        connect(timer, &QTimer::timeout, socket, [socket, timer, body = reply.body, pieceSize, sent, clock, interval] {
            const qsizetype byClock = clock->elapsed() / interval * pieceSize;
            const qsizetype due = qMin<qsizetype>(body.size(), qMax(*sent + pieceSize, byClock));
            socket->write(body.mid(*sent, due - *sent));
            socket->flush();
            *sent = due;
            if (*sent >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start();
        return;
    }
    if (reply.behaviour == CannedReply::Behaviour::closeMidReply)
        out += reply.body.left(reply.body.size() / 2);
    else
        out += reply.body;
    socket->write(out);
    socket->flush();
    if (reply.behaviour != CannedReply::Behaviour::holdOpen)
        socket->disconnectFromHost();
}
