#include "notes/LinkPreviewHelpers.h"

#include "model/ConsoleLine.h"
#include "notes/LinkPreviewAddress.h"
#include "notes/LinkPreviewFetch.h"
#include "notes/LinkPreviewHelperSession.h"
#include "notes/LinkPreviewSandbox.h"
#include "notes/LinkPreviewUtil.h"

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
using StartLimits = LinkPreviewHelperSession::StartLimits;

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

// Lives on the helpers' thread; every member is used there only.
class Runner : public QObject, public LinkPreviewHelperSession::Runner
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

    void ask(LinkPreviewHelperSession *session) override
    {
        m_asking.append(session);
        giveHelpers();
    }

    void withdraw(LinkPreviewHelperSession *session) override { m_asking.removeAll(session); }

    void released() override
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
                job.url, job.limits,
                std::make_unique<LinkPreviewHelperSession>(*this, job.url.host(), startLimits(job.limits)), this);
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
            LinkPreviewHelperSession *session = m_asking.takeFirst();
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
            LinkPreviewHelperSession::killNow(*m_spare);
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
    QList<LinkPreviewHelperSession *> m_asking;
    QProcess *m_spare = nullptr;
    StartLimits m_spareLimits;
    QString m_cannotStart;
    int m_running = 0;
    bool m_stopping = false;
};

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
