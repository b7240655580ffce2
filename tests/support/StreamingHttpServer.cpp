#include "StreamingHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {
constexpr qint64 chunkBytes = 1024 * 1024;
constexpr qint64 maxQueuedBytes = 4 * 1024 * 1024;
const char *const remainingProperty = "streamRemaining";
const char *const answeredProperty = "streamAnswered";
} // namespace

StreamingHttpServer::StreamingHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &StreamingHttpServer::onNewConnection);
}

StreamingHttpServer::~StreamingHttpServer()
{
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

bool StreamingHttpServer::start()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString StreamingHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void StreamingHttpServer::setReply(int status, qint64 bodyBytes, bool announceLength, const QByteArray &contentType)
{
    m_contentType = contentType;
    m_status = status;
    m_bodyBytes = bodyBytes;
    m_announceLength = announceLength && bodyBytes != endless;
}

void StreamingHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The request itself does not matter: the reply starts once its head is in.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            const QByteArray seen = socket->readAll();
            if (socket->property(answeredProperty).toBool() || !seen.contains("\r\n\r\n"))
                return;
            socket->setProperty(answeredProperty, true);
            socket->setProperty(remainingProperty, m_bodyBytes);
            QByteArray head = "HTTP/1.1 " + QByteArray::number(m_status) + " Status\r\nContent-Type: " + m_contentType
                + "\r\n";
            if (m_announceLength)
                head += "Content-Length: " + QByteArray::number(m_bodyBytes) + "\r\n";
            head += "Connection: close\r\n\r\n";
            socket->write(head);
            pump(socket);
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pump(socket); });
    }
}

void StreamingHttpServer::pump(QTcpSocket *socket)
{
    static const QByteArray chunk(chunkBytes, 'a');
    qint64 remaining = socket->property(remainingProperty).toLongLong();
    while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < maxQueuedBytes
           && remaining != 0) {
        const qint64 n = remaining == endless ? chunkBytes : std::min(remaining, chunkBytes);
        socket->write(chunk.constData(), n);
        m_bytesSent += n;
        if (remaining != endless)
            remaining -= n;
    }
    socket->setProperty(remainingProperty, remaining);
    if (remaining == 0 && socket->bytesToWrite() == 0)
        socket->disconnectFromHost();
}
