#pragma once

#include "notes/LinkPreviewReader.h"
#include "notes/previewhelper/LinkPreviewWire.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <optional>

#include <sys/resource.h>

// The helper of one link, as that link's fetch reads through it: the requests
// it writes, the answers it takes (each carrying the link's token and answering
// the request asked, else the helper is ended and nothing it said is kept), and
// the one console line that says how a helper that failed ended. It asks its
// runner for a helper process with its first request, and ends it when it goes.
class LinkPreviewHelperSession : public LinkPreviewReader
{
public:
    // What a helper is started with; a helper started ahead of need serves a link
    // whose limits it was started with.
    struct StartLimits {
        rlim_t addressSpace = 0;
        rlim_t cpuSeconds = 0;
        bool operator==(const StartLimits &) const = default;
    };

    // What hands out helper processes, a few at a time.
    class Runner
    {
    public:
        // The session waits for a helper, which given() brings.
        virtual void ask(LinkPreviewHelperSession *session) = 0;
        // The session ended before it was given one.
        virtual void withdraw(LinkPreviewHelperSession *session) = 0;
        // The session ended with the helper it was given.
        virtual void released() = 0;

    protected:
        ~Runner() = default;
    };

    // Ends a helper and reaps it before this returns. A helper killed and left to
    // the event loop stays a zombie until the helpers' thread next hears of its
    // end, and with many links that thread is busy starting helpers and fetching.
    static void killNow(QProcess &process);

    LinkPreviewHelperSession(Runner &runner, const QString &host, const StartLimits &limits)
        : m_runner(runner)
        , m_host(host)
        , m_limits(limits)
        , m_token(LinkPreviewWire::newToken())
    {
    }
    ~LinkPreviewHelperSession() override;

    void readPage(const QByteArray &body, const QByteArray &contentType, const QUrl &url, PageRead done) override
    {
        m_pageDone = std::move(done);
        send({m_token, LinkPreviewWire::Request::Kind::page, body, contentType, url, 0});
    }

    void readPicture(const QByteArray &body, qint64 maxPicturePixels, PictureRead done) override
    {
        m_pictureDone = std::move(done);
        send({m_token, LinkPreviewWire::Request::Kind::picture, body, {}, {}, maxPicturePixels});
    }

    void end() override;

    void setWaiting(Waiting waiting) override { m_waitingForPlace = std::move(waiting); }

    const StartLimits &limits() const { return m_limits; }

    // From the runner: the helper this link may use, started ahead of need or
    // just now; it has been read by no one.
    void given(QProcess *process, const QString &cannotStart);

private:
    void send(const LinkPreviewWire::Request &request);
    void takeOutput();
    void takeAnswer(const QByteArray &message);
    void takeErrors();
    void ended(int code, QProcess::ExitStatus status);
    // Ends the helper: nothing more it says is taken, and the request waiting
    // for an answer has none.
    void fail(const QString &outcome);
    // Says once how the helper ended, and answers the request waiting with nothing.
    void report();
    QString errorSummary(const QString &outcome) const;

    // What is kept of a helper's standard error, for the log line of its preview.
    static constexpr qsizetype maxErrorBytes = 256;

    Runner &m_runner;
    QString m_host;
    StartLimits m_limits;
    QByteArray m_token;
    // Connections and calls made for this session end with it.
    QObject m_context;
    QPointer<QProcess> m_process;
    bool m_asked = false; // of the runner, for a helper
    bool m_ended = false; // it gives no more answers
    QString m_endedHow;
    bool m_reported = false; // its end has its console line
    bool m_over = false; // end() has run
    QList<QByteArray> m_unsent; // the first request, until there is a helper
    std::optional<LinkPreviewWire::Request::Kind> m_waiting; // for the answer to this request
    PageRead m_pageDone;
    PictureRead m_pictureDone;
    Waiting m_waitingForPlace;
    QByteArray m_output;
    QByteArray m_errors; // the start of its standard error, up to maxErrorBytes
    qint64 m_errorBytes = 0; // all of it
};
