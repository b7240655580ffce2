#include "notes/LinkPreviewHelpers.h"

#include "model/ConsoleLine.h"
#include "notes/LinkPreviewAddress.h"
#include "notes/LinkPreviewFetch.h"
#include "notes/LinkPreviewReader.h"
#include "notes/LinkPreviewSandbox.h"
#include "notes/LinkPreviewUtil.h"
#include "notes/previewhelper/LinkPreviewWire.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <utility>

#include <sys/resource.h>

namespace LinkPreviewHelpers {

namespace {

using Answer = std::optional<LinkPreviewUtil::LPResult>;
using Promise = std::shared_ptr<QPromise<Answer>>;

QString helperName()
{
    return QStringLiteral("quillovane-link-preview");
}

QMutex programLock;
QString chosenProgram;

struct Job {
    QUrl url;
    LinkPreviewUtil::FetchLimits limits;
    Promise promise;
};

void answer(const Promise &promise, const Answer &result)
{
    promise->addResult(result);
    promise->finish();
}

// What a helper is started with; a helper started ahead of need serves a link
// whose limits it was started with.
struct StartLimits {
    rlim_t addressSpace = 0;
    rlim_t cpuSeconds = 0;
    bool operator==(const StartLimits &) const = default;
};

StartLimits startLimits(const LinkPreviewUtil::FetchLimits &limits)
{
    // The kill at the link's time-out is the bound; the CPU limit is the
    // backstop should that kill not come.
    const auto cpu = limits.helperCpuTime.count() > 0
        ? limits.helperCpuTime
        : 2 * std::chrono::ceil<std::chrono::seconds>(limits.timeout) + std::chrono::seconds(1);
    return {rlim_t(limits.helperAddressSpaceBytes), rlim_t(std::max<qint64>(1, cpu.count()))};
}

std::atomic<qint64> waitingHelperId{0};

// What is kept of a helper's standard error, for the log line of its preview.
constexpr qsizetype maxErrorBytes = 256;

// Ends a helper and reaps it before this returns. A helper killed and left to
// the event loop stays a zombie until the helpers' thread next hears of its
// end, and with many links that thread is busy starting helpers and fetching.
void killNow(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    // A killed process ends once the system runs it again; a process that
    // cannot (stuck in the kernel) is deleted when it ends.
    process.waitForFinished(10000);
}

class Runner;

// The helper of one link, as that link's fetch reads through it. It asks the
// runner for a helper process with its first request, and ends it when it goes.
class HelperSession : public LinkPreviewReader
{
public:
    HelperSession(Runner &runner, const QString &host, const StartLimits &limits)
        : m_runner(runner)
        , m_host(host)
        , m_limits(limits)
        , m_token(LinkPreviewWire::newToken())
    {
    }
    ~HelperSession() override;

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

// Lives on the helpers' thread; every member is used there only.
class Runner : public QObject
{
public:
    void enqueue(Job job)
    {
        if (m_stopping) {
            answer(job.promise, std::nullopt);
            return;
        }
        if (m_waiting.size() >= maxWaiting) {
            printConsoleLine(QStringLiteral("Link preview of %1: not fetched, %2 links are waiting already")
                                 .arg(job.url.host())
                                 .arg(m_waiting.size()));
            answer(job.promise, std::nullopt);
            return;
        }
        m_waiting.append(std::move(job));
        startFetches();
    }

    void killAll()
    {
        m_stopping = true;
        m_asking.clear();
        for (const Job &job : std::as_const(m_waiting))
            answer(job.promise, std::nullopt);
        m_waiting.clear();
        for (auto it = m_jobs.cbegin(); it != m_jobs.cend(); ++it)
            answer(it.value(), std::nullopt);
        const QList<QObject *> fetches = m_jobs.keys();
        m_jobs.clear();
        qDeleteAll(fetches);
        m_spare = nullptr;
        waitingHelperId = 0;
        for (QProcess *process : findChildren<QProcess *>()) {
            process->disconnect();
            process->kill();
            process->waitForFinished(1000);
            delete process;
        }
    }

    void ask(HelperSession *session)
    {
        m_asking.append(session);
        giveHelpers();
    }

    void withdraw(HelperSession *session) { m_asking.removeAll(session); }

    void released()
    {
        --m_running;
        giveHelpers();
    }

private:
    // A link's fetch starts, and its deadline with it, once one of the
    // maxFetching places is its own; its deadline stands still again while its
    // page waits for one of the maxRunning helpers. A link never spends its
    // time waiting behind others, however many were asked for before it, and
    // the downloads, which mostly wait on servers, still run side by side.
    void startFetches()
    {
        while (!m_stopping && m_jobs.size() < maxFetching && !m_waiting.isEmpty()) {
            Job job = m_waiting.takeFirst();
            // This machine's addresses as they are now.
            job.limits.thisMachine += LinkPreviewAddress::thisMachinesAddresses();
            auto *fetch = new LinkPreviewFetch(
                job.url, job.limits, std::make_unique<HelperSession>(*this, job.url.host(), startLimits(job.limits)),
                this);
            m_jobs.insert(fetch, job.promise);
            fetch->start([this, fetch](Answer result) {
                if (const Promise promise = m_jobs.take(fetch))
                    answer(promise, result);
                startFetches();
            });
        }
    }

    // Links wait in turn for a helper while maxRunning are at work.
    void giveHelpers()
    {
        while (!m_stopping && m_running < maxRunning && !m_asking.isEmpty()) {
            HelperSession *session = m_asking.takeFirst();
            ++m_running;
            QProcess *process = nullptr;
            if (m_spare && m_spareLimits == session->limits() && m_spare->program() == program()) {
                process = std::exchange(m_spare, nullptr);
                process->disconnect(this);
                waitingHelperId = 0;
            } else {
                process = launch(session->limits());
            }
            // Starting a process costs the better part of a tenth of a second of
            // processor time, even on an idle machine, and more than reading an
            // ordinary page. The next link finds a helper that has paid it,
            // waiting with nothing but its limits until it is handed a request.
            keepSpare(session->limits());
            session->given(process, m_cannotStart);
        }
    }

    void keepSpare(const StartLimits &limits)
    {
        if (m_stopping || (m_spare && m_spareLimits == limits && m_spare->program() == program()))
            return;
        if (m_spare) {
            // One started for other limits is not wanted any more.
            m_spare->disconnect(this);
            killNow(*m_spare);
            if (m_spare->state() == QProcess::NotRunning)
                m_spare->deleteLater();
            else
                connect(m_spare, &QProcess::finished, m_spare, &QObject::deleteLater);
            m_spare = nullptr;
            waitingHelperId = 0;
        }
        QProcess *spare = launch(limits);
        if (spare->state() == QProcess::NotRunning) {
            spare->deleteLater();
            return;
        }
        m_spare = spare;
        m_spareLimits = limits;
        waitingHelperId = spare->processId();
        // A helper waiting for its request that ends (something killed it) is
        // simply not used. Nothing it writes is read.
        connect(spare, &QProcess::finished, this, [this, spare] {
            if (m_spare == spare) {
                m_spare = nullptr;
                waitingHelperId = 0;
            }
            spare->deleteLater();
        });
    }

    QProcess *launch(const StartLimits &limits)
    {
        auto *process = new QProcess(this);
        process->setProgram(program());
        // What the helper prints is a page's doing as much as its own: read as
        // data, bounded, and never passed on as lines of the application's log.
        process->setProcessChannelMode(QProcess::SeparateChannels);
        LinkPreviewSandbox::prepareHelper(*process, limits.addressSpace, limits.cpuSeconds);
        connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                m_cannotStart = process->errorString();
        });
        process->start(QIODevice::ReadWrite);
        return process;
    }

    QHash<QObject *, Promise> m_jobs; // by fetch
    QList<Job> m_waiting; // for a place, in the order asked
    QList<HelperSession *> m_asking;
    QProcess *m_spare = nullptr;
    StartLimits m_spareLimits;
    QString m_cannotStart;
    int m_running = 0;
    bool m_stopping = false;
};

HelperSession::~HelperSession()
{
    end();
}

void HelperSession::end()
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

void HelperSession::send(const LinkPreviewWire::Request &request)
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

void HelperSession::given(QProcess *process, const QString &cannotStart)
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

void HelperSession::takeOutput()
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

void HelperSession::takeAnswer(const QByteArray &message)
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
void HelperSession::takeErrors()
{
    if (!m_process)
        return;
    const QByteArray read = m_process->readAllStandardError();
    m_errorBytes += read.size();
    m_errors.append(read.first(std::min(read.size(), maxErrorBytes - m_errors.size())));
}

void HelperSession::ended(int code, QProcess::ExitStatus status)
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

void HelperSession::fail(const QString &outcome)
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

void HelperSession::report()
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
QString HelperSession::errorSummary(const QString &outcome) const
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

class Helpers
{
public:
    Helpers()
    {
        m_thread.setObjectName(QStringLiteral("LinkPreviewHelpers"));
        m_runner->moveToThread(&m_thread);
        m_thread.start();
        // Before the application object goes: its end must not wait for a helper.
        qAddPostRoutine(&Helpers::stopAtExit);
    }

    void enqueue(Job job)
    {
        QMutexLocker lock(&m_lock);
        if (m_stopped) {
            answer(job.promise, std::nullopt);
            return;
        }
        QMetaObject::invokeMethod(
            m_runner, [runner = m_runner, job = std::move(job)]() mutable { runner->enqueue(std::move(job)); });
    }

    void stop()
    {
        QMutexLocker lock(&m_lock);
        if (m_stopped)
            return;
        m_stopped = true;
        QMetaObject::invokeMethod(
            m_runner, [runner = m_runner] { runner->killAll(); }, Qt::BlockingQueuedConnection);
        m_runner->deleteLater();
        m_thread.quit();
        m_thread.wait();
        LinkPreviewSandbox::removeHelperHome();
    }

    static Helpers &instance()
    {
        static Helpers helpers;
        return helpers;
    }

    ~Helpers() { stop(); }

private:
    static void stopAtExit() { instance().stop(); }

    QMutex m_lock;
    QThread m_thread;
    QPointer<Runner> m_runner = new Runner;
    bool m_stopped = false;
};

} // namespace

QFuture<Answer> fetch(const QUrl &url, const LinkPreviewUtil::FetchLimits &limits)
{
    auto promise = std::make_shared<QPromise<Answer>>();
    promise->start();
    QFuture<Answer> future = promise->future();
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        answer(promise, std::nullopt);
        return future;
    }
    Helpers::instance().enqueue(Job{url, limits, promise});
    return future;
}

qint64 waitingHelperProcessId()
{
    return waitingHelperId;
}

QString program()
{
    QMutexLocker lock(&programLock);
    if (!chosenProgram.isEmpty())
        return chosenProgram;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + helperName();
}

void setProgram(const QString &path)
{
    QMutexLocker lock(&programLock);
    chosenProgram = path;
}

} // namespace LinkPreviewHelpers
