#pragma once

#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A hostile HTTP server on 127.0.0.1: to every request it answers with one
// status and a body of a given size, or one that never ends, made up as it is
// sent so the test's own memory stays flat. It writes only as fast as the
// client reads.
class StreamingHttpServer : public QObject
{
public:
    static constexpr qint64 endless = -1;

    explicit StreamingHttpServer(QObject *parent = nullptr);
    ~StreamingHttpServer() override;

    bool start();
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    // bodyBytes: the body's size, or endless. An endless body has no length
    // header; a sized one announces its length only when announceLength is set.
    void setReply(int status, qint64 bodyBytes, bool announceLength = false,
                  const QByteArray &contentType = "application/json");

    qint64 bytesSent() const { return m_bytesSent; }

private:
    void onNewConnection();
    void pump(QTcpSocket *socket);

    QTcpServer m_server;
    int m_status = 200;
    qint64 m_bodyBytes = 0;
    bool m_announceLength = false;
    QByteArray m_contentType;
    qint64 m_bytesSent = 0;
};
