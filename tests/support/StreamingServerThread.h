#pragma once

#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>

// A StreamingHttpServer on a thread of its own, so that it sends as fast as the
// connection takes the bytes, whatever the test's thread does meanwhile.
class StreamingServerThread : public QThread
{
public:
    StreamingServerThread(int status, qint64 bodyBytes, bool announceLength,
                          const QByteArray &contentType = "application/json");

    // The server's address once it listens; empty when it could not.
    QString startServer();
    // Ends the server's thread; bytesSent() is final once this returns.
    void stopServer();

    qint64 bytesSent() const { return m_bytesSent; }

protected:
    void run() override;

private:
    const int m_status;
    const qint64 m_bodyBytes;
    const bool m_announceLength;
    const QByteArray m_contentType;
    QSemaphore m_ready;
    QString m_baseUrl;
    std::atomic<qint64> m_bytesSent = 0;
};
