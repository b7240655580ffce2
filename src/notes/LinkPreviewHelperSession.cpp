#include "notes/LinkPreviewHelperSession.h"

#include "model/ConsoleLine.h"

#include <QImage>

#include <algorithm>
#include <utility>

void LinkPreviewHelperSession::killNow(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    // A killed process ends once the system runs it again; a process that
    // cannot (stuck in the kernel) is deleted when it ends.
    process.waitForFinished(10000);
}

LinkPreviewHelperSession::~LinkPreviewHelperSession()
{
    end();
}

void LinkPreviewHelperSession::end()
{
    if (m_over)
        return;
    m_over = true;
    m_ended = true;
    const bool unanswered = m_waiting.has_value();
    m_waiting.reset();
    m_pageDone = {};
    m_pictureDone = {};
    if (!m_process) {
        if (m_asked)
            m_runner.withdraw(this);
        return;
    }
    takeErrors();
    if (!m_reported) {
        m_reported = true;
        // The link's time-out has come with a request unanswered.
        if (unanswered)
            printConsoleLine(errorSummary(QStringLiteral("the helper did not answer in time")));
        else if (m_errorBytes > 0)
            printConsoleLine(errorSummary(QStringLiteral("the helper answered")));
    }
    m_process->disconnect(&m_context);
    // Nothing more is wanted of it, and a helper that a page has taken over
    // would not end by itself.
    killNow(*m_process);
    if (m_process->state() == QProcess::NotRunning)
        m_process->deleteLater();
    else
        QObject::connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
    m_process = nullptr;
    m_runner.released();
}

void LinkPreviewHelperSession::send(const LinkPreviewWire::Request &request)
{
    m_waiting = request.kind;
    if (m_ended) {
        // Answered later, as a helper would.
        QMetaObject::invokeMethod(
            &m_context, [this] { report(); }, Qt::QueuedConnection);
        return;
    }
    const QList<QByteArray> pieces = LinkPreviewWire::framedRequest(request);
    if (m_process) {
        for (const QByteArray &piece : pieces)
            m_process->write(piece);
        return;
    }
    m_unsent = pieces;
    m_asked = true;
    if (m_waitingForPlace)
        m_waitingForPlace(true);
    m_runner.ask(this);
}

void LinkPreviewHelperSession::given(QProcess *process, const QString &cannotStart)
{
    m_asked = false;
    m_process = process;
    if (m_waitingForPlace)
        m_waitingForPlace(false);
    if (process->state() == QProcess::NotRunning) {
        fail(QStringLiteral("the helper could not start: ") + cannotStart);
        return;
    }
    // Whatever it wrote before it had a request is not an answer to anything.
    process->setReadChannel(QProcess::StandardError);
    const bool early = process->bytesAvailable() > 0;
    process->setReadChannel(QProcess::StandardOutput);
    if (early || process->bytesAvailable() > 0) {
        fail(QStringLiteral("the helper wrote before it had its request"));
        return;
    }
    for (const QByteArray &piece : std::exchange(m_unsent, {}))
        process->write(piece);
    QObject::connect(process, &QProcess::readyReadStandardOutput, &m_context, [this] { takeOutput(); });
    QObject::connect(process, &QProcess::readyReadStandardError, &m_context, [this] { takeErrors(); });
    QObject::connect(process, &QProcess::finished, &m_context,
                     [this](int code, QProcess::ExitStatus status) { ended(code, status); });
    QObject::connect(process, &QProcess::errorOccurred, &m_context, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(QStringLiteral("the helper could not start: ") + m_process->errorString());
    });
}

void LinkPreviewHelperSession::takeOutput()
{
    // One answer at a time, and no more of it than an answer may be.
    constexpr qsizetype most = 4 + LinkPreviewWire::maxAnswerBytes;
    while (!m_ended && m_process && m_process->bytesAvailable() > 0) {
        m_output.append(m_process->read(most + 1 - m_output.size()));
        for (;;) {
            const std::optional<qsizetype> size = LinkPreviewWire::nextFrameSize(m_output, 0);
            if (!size)
                break;
            if (*size > LinkPreviewWire::maxAnswerBytes) {
                fail(QStringLiteral("the helper's answer was too long"));
                return;
            }
            qsizetype at = 0;
            const std::optional<QByteArray> message = LinkPreviewWire::nextFrame(m_output, at);
            if (!message)
                break;
            m_output.remove(0, at);
            takeAnswer(*message);
            if (m_ended)
                return;
        }
    }
}

void LinkPreviewHelperSession::takeAnswer(const QByteArray &message)
{
    if (!m_waiting) {
        fail(QStringLiteral("the helper said more than it was asked"));
        return;
    }
    if (*m_waiting == LinkPreviewWire::Request::Kind::page) {
        const auto page = LinkPreviewWire::decodePageAnswer(message, m_token);
        if (!page) {
            fail(QStringLiteral("the helper's answer was not one to its request"));
            return;
        }
        m_waiting.reset();
        std::exchange(m_pageDone, {})(Page{page->title, page->description, page->pictures});
        return;
    }
    const auto pixels = LinkPreviewWire::decodePixelsAnswer(message, m_token);
    if (!pixels) {
        fail(QStringLiteral("the helper's answer was not one to its request"));
        return;
    }
    m_waiting.reset();
    std::exchange(m_pictureDone, {})(pixels->value_or(QImage()));
}

// Keeps the start of what the helper writes to its standard error and counts
// the rest, which is read and dropped so that the helper never waits on a full
// pipe.
void LinkPreviewHelperSession::takeErrors()
{
    if (!m_process)
        return;
    const QByteArray read = m_process->readAllStandardError();
    m_errorBytes += read.size();
    m_errors.append(read.first(std::min(read.size(), maxErrorBytes - m_errors.size())));
}

void LinkPreviewHelperSession::ended(int code, QProcess::ExitStatus status)
{
    if (m_ended)
        return;
    // An answer it wrote just before it ended is still taken.
    takeOutput();
    if (m_ended)
        return;
    m_ended = true;
    if (status == QProcess::CrashExit)
        m_endedHow = QStringLiteral("the helper crashed");
    else if (code != 0)
        m_endedHow = QStringLiteral("the helper failed (status %1)").arg(code);
    else
        m_endedHow = QStringLiteral("the helper gave no answer");
    // Said when a request meets it: a helper may end once it has answered.
    if (m_waiting)
        report();
}

void LinkPreviewHelperSession::fail(const QString &outcome)
{
    if (m_ended)
        return;
    m_ended = true;
    m_endedHow = outcome;
    if (m_process) {
        m_process->disconnect(&m_context);
        killNow(*m_process);
    }
    report();
}

void LinkPreviewHelperSession::report()
{
    if (!m_reported) {
        m_reported = true;
        takeErrors();
        printConsoleLine(errorSummary(m_endedHow));
    }
    if (!m_waiting)
        return;
    m_waiting.reset();
    if (m_pageDone)
        std::exchange(m_pageDone, {})(std::nullopt);
    if (m_pictureDone)
        std::exchange(m_pictureDone, {})(std::nullopt);
}

// One line for one preview: what became of it and, if the helper wrote any
// errors, how much and how they began, escaped so that the helper's bytes never
// start a line of their own or pass for anything but its words.
QString LinkPreviewHelperSession::errorSummary(const QString &outcome) const
{
    QString line = QStringLiteral("Link preview of %1: %2").arg(m_host, outcome);
    if (m_errorBytes == 0)
        return line;
    QString excerpt;
    for (const char byte : m_errors) {
        const uchar c = uchar(byte);
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"')
            excerpt += QLatin1Char(char(c));
        else
            excerpt += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return line + QStringLiteral("; it wrote %1 bytes of errors, starting \"%2\"").arg(m_errorBytes).arg(excerpt);
}
