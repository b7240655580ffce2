#include "StreamingServerThread.h"

#include "StreamingHttpServer.h"

StreamingServerThread::StreamingServerThread(int status, qint64 bodyBytes, bool announceLength,
                                             const QByteArray &contentType)
    : m_status(status)
    , m_bodyBytes(bodyBytes)
    , m_announceLength(announceLength)
    , m_contentType(contentType)
{
}

QString StreamingServerThread::startServer()
{
    start();
    m_ready.acquire();
    return m_baseUrl;
}

void StreamingServerThread::stopServer()
{
    quit();
    wait();
}

void StreamingServerThread::run()
{
    StreamingHttpServer server;
    if (server.start()) {
        server.setReply(m_status, m_bodyBytes, m_announceLength, m_contentType);
        m_baseUrl = server.baseUrl();
    }
    m_ready.release();
    if (!m_baseUrl.isEmpty())
        exec();
    m_bytesSent = server.bytesSent();
}
