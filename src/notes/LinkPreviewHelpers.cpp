#include "notes/LinkPreviewHelpers.h"

#include "model/ConsoleLine.h"
#include "notes/LinkPreviewWire.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <utility>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace LinkPreviewHelpers {

namespace {

using Answer = std::optional<LinkPreviewUtil::LPResult>;

QString helperName()
{
    return QStringLiteral("quillovane-link-preview");
}

QMutex programLock;
QString chosenProgram;

struct Job {
    QUrl url;
    LinkPreviewUtil::FetchLimits limits;
    std::shared_ptr<QPromise<Answer>> promise;
};

// What a helper is started with; a helper started ahead of need serves a
// request whose limits it was started with.
struct StartLimits {
    rlim_t addressSpace = 0;
    rlim_t cpuSeconds = 0;
    bool operator==(const StartLimits &) const = default;
};

StartLimits startLimits(const LinkPreviewUtil::FetchLimits &limits)
{
    // The wall-clock kill is the bound; the CPU limit is the backstop should that
    // kill not come. A parse or a decode and the network thread may all be busy
    // until the time-out, so a limit equal to it could end a helper that was
    // about to answer with the texts it had.
    const auto cpu = limits.helperCpuTime.count() > 0
        ? limits.helperCpuTime
        : 2 * std::chrono::ceil<std::chrono::seconds>(limits.timeout + answerGrace);
    return {rlim_t(limits.helperAddressSpaceBytes), rlim_t(std::max<qint64>(1, cpu.count()))};
}

// One helper process and the request it serves, if it has one yet.
struct Helper {
    QProcess *process = nullptr;
    StartLimits limits;
    std::optional<Job> job;
    QTimer *deadline = nullptr;
    QByteArray output;
    bool answered = false; // a whole answer came before the helper ended
    bool killedAtDeadline = false;
    bool tooLong = false;
};

std::atomic<qint64> waitingHelperId{0};

// Lives on the helpers' thread; every member is used there only.
class Runner : public QObject
{
public:
    void enqueue(Job job)
    {
        m_waiting.append(std::move(job));
        startMore();
    }

    void killAll()
    {
        m_stopping = true;
        for (const Job &job : std::as_const(m_waiting))
            answer(job, std::nullopt);
        m_waiting.clear();
        m_spare.reset();
        waitingHelperId = 0;
        for (QProcess *process : findChildren<QProcess *>()) {
            process->disconnect(this);
            process->kill();
            process->waitForFinished(1000);
            delete process;
        }
    }

private:
    static void answer(const Job &job, const Answer &result)
    {
        job.promise->addResult(result);
        job.promise->finish();
    }

    void startMore()
    {
        while (!m_stopping && m_running < maxRunning && !m_waiting.isEmpty())
            start(m_waiting.takeFirst());
    }

    void start(Job job)
    {
        ++m_running;
        // The time-out runs from here, not from when the helper is ready to
        // fetch: on a busy machine starting one may take a good part of a second,
        // and it must still answer before it is killed.
        const QDeadlineTimer answerBy(job.limits.timeout, Qt::PreciseTimer);
        const StartLimits limits = startLimits(job.limits);
        std::shared_ptr<Helper> helper;
        if (m_spare && m_spare->limits == limits)
            helper = std::exchange(m_spare, nullptr);
        else
            helper = launch(limits);
        helper->job = std::move(job);
        // Starting a process costs the better part of a tenth of a second of
        // processor time, even on an idle machine, and more than the fetch of an
        // ordinary page. The next request finds a helper that has paid it,
        // waiting with nothing but its limits until it is handed a request.
        if (!m_stopping) {
            // One started for other limits is not wanted any more.
            if (m_spare) {
                m_spare->process->kill();
                m_spare.reset();
                waitingHelperId = 0;
            }
            auto spare = launch(limits);
            if (spare->process) {
                m_spare = std::move(spare);
                waitingHelperId = m_spare->process->processId();
            }
        }
        if (!helper->process) {
            printConsoleLine(QStringLiteral("Link preview: the helper could not start: ") + m_cannotStart);
            answer(*helper->job, std::nullopt);
            --m_running;
            startMore();
            return;
        }
        const Job &handed = *helper->job;
        helper->process->write(LinkPreviewWire::encodeRequest(handed.url, handed.limits, answerBy));
        helper->process->closeWriteChannel();
        helper->deadline->start(std::chrono::milliseconds(answerBy.remainingTime()) + answerGrace);
    }

    std::shared_ptr<Helper> launch(const StartLimits &limits)
    {
        auto helper = std::make_shared<Helper>();
        helper->limits = limits;
        auto *process = new QProcess(this);
        helper->process = process;
        process->setProgram(program());
        // A warning the helper prints belongs in the application's own output.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // One malloc arena per thread would reserve 64 MB of address space each
        // and use up the limit with nothing in it.
        environment.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("2"));
        process->setProcessEnvironment(environment);
        const rlim_t addressSpace = limits.addressSpace;
        const rlim_t cpuSeconds = limits.cpuSeconds;
        process->setChildProcessModifier([addressSpace, cpuSeconds] {
            // Only async-signal-safe calls here: this runs between fork and exec.
            const rlimit space{addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &space);
            // SIGXCPU at the soft limit, SIGKILL a second later.
            const rlimit cpuTime{cpuSeconds, cpuSeconds + 1};
            ::setrlimit(RLIMIT_CPU, &cpuTime);
            // A page that crashes the helper leaves no core file behind.
            const rlimit core{0, 0};
            ::setrlimit(RLIMIT_CORE, &core);
            // Should the application end without killing it, the helper goes too.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });

        helper->deadline = new QTimer(process);
        helper->deadline->setSingleShot(true);
        // A coarse timer may fire a twentieth of its interval early: at the default
        // time-out, before the helper's own deadline has answered with what it has.
        helper->deadline->setTimerType(Qt::PreciseTimer);
        connect(helper->deadline, &QTimer::timeout, process, [helper] {
            helper->killedAtDeadline = true;
            helper->process->kill();
        });
        connect(process, &QProcess::readyReadStandardOutput, this, [helper] {
            if (helper->tooLong || helper->answered)
                return;
            helper->output.append(helper->process->read(LinkPreviewWire::maxAnswerBytes + 1 - helper->output.size()));
            if (helper->output.size() > LinkPreviewWire::maxAnswerBytes) {
                helper->tooLong = true;
                helper->process->kill();
                return;
            }
            // A whole answer is the answer: the helper's own ending takes a good
            // part of a hundredth of a second, and nothing of it is waited for.
            if (!helper->job)
                return;
            if (const auto decoded = LinkPreviewWire::decodeAnswer(helper->output)) {
                helper->answered = true;
                helper->deadline->stop();
                answer(*helper->job, *decoded);
            }
        });
        connect(process, &QProcess::finished, this, [this, helper](int code, QProcess::ExitStatus status) {
            if (!helper->tooLong && !helper->answered)
                helper->output.append(helper->process->readAllStandardOutput());
            if (!helper->job || helper->answered) {
                ended(helper, std::nullopt);
                return;
            }
            const QString host = helper->job->url.host();
            Answer result;
            if (helper->killedAtDeadline) {
                printConsoleLine(QStringLiteral("Link preview of %1: the helper did not answer in time").arg(host));
            } else if (helper->tooLong) {
                printConsoleLine(QStringLiteral("Link preview of %1: the helper's answer was too long").arg(host));
            } else if (status == QProcess::CrashExit) {
                printConsoleLine(QStringLiteral("Link preview of %1: the helper crashed").arg(host));
            } else if (code != 0) {
                printConsoleLine(QStringLiteral("Link preview of %1: the helper failed (status %2)").arg(host).arg(code));
            } else if (const auto decoded = LinkPreviewWire::decodeAnswer(helper->output)) {
                result = *decoded;
            } else {
                printConsoleLine(QStringLiteral("Link preview of %1: the helper's answer was not understood").arg(host));
            }
            ended(helper, result);
        });
        connect(process, &QProcess::errorOccurred, this, [this, helper](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            // Said once, for the request that meets it.
            m_cannotStart = helper->process->errorString();
            if (helper->job)
                printConsoleLine(QStringLiteral("Link preview: the helper could not start: ") + m_cannotStart);
            ended(helper, std::nullopt);
        });
        process->start(QIODevice::ReadWrite);
        return helper;
    }

    // Once per helper: answers its request, if it had one, and lets the next
    // waiting request start. A helper waiting for a request that ends (it could
    // not start, or something killed it) is simply not used.
    void ended(const std::shared_ptr<Helper> &helper, const Answer &result)
    {
        if (!helper->process)
            return;
        helper->process->disconnect(this);
        helper->process->deleteLater();
        helper->process = nullptr;
        if (m_spare == helper) {
            m_spare.reset();
            waitingHelperId = 0;
        }
        if (!helper->job)
            return;
        if (!helper->answered)
            answer(*helper->job, result);
        --m_running;
        startMore();
    }

    QList<Job> m_waiting;
    std::shared_ptr<Helper> m_spare;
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
            job.promise->addResult(Answer());
            job.promise->finish();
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
        promise->addResult(Answer());
        promise->finish();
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
