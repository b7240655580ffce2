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

#include <memory>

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
        auto *process = new QProcess(this);
        process->setProgram(program());
        // A warning the helper prints belongs in the application's own output.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // One malloc arena per thread would reserve 64 MB of address space each
        // and use up the limit with nothing in it.
        environment.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("2"));
        process->setProcessEnvironment(environment);
        const rlim_t addressSpace = rlim_t(job.limits.helperAddressSpaceBytes);
        // The wall-clock kill is the bound; the CPU limit is the backstop should that
        // kill not come. A parse or a decode and the network thread may all be busy
        // until the time-out, so a limit equal to it could end a helper that was
        // about to answer with the texts it had.
        const auto cpu = job.limits.helperCpuTime.count() > 0
            ? job.limits.helperCpuTime
            : 2 * std::chrono::ceil<std::chrono::seconds>(job.limits.timeout + answerGrace);
        const rlim_t cpuSeconds = rlim_t(std::max<qint64>(1, cpu.count()));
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

        auto output = std::make_shared<QByteArray>();
        auto killedAtDeadline = std::make_shared<bool>(false);
        auto tooLong = std::make_shared<bool>(false);
        auto *deadline = new QTimer(process);
        deadline->setSingleShot(true);
        // A coarse timer may fire a twentieth of its interval early: at the default
        // time-out, before the helper's own deadline has answered with what it has.
        deadline->setTimerType(Qt::PreciseTimer);
        connect(deadline, &QTimer::timeout, process, [process, killedAtDeadline] {
            *killedAtDeadline = true;
            process->kill();
        });
        connect(process, &QProcess::readyReadStandardOutput, this, [process, output, tooLong] {
            output->append(process->read(LinkPreviewWire::maxAnswerBytes + 1 - output->size()));
            if (output->size() > LinkPreviewWire::maxAnswerBytes && !*tooLong) {
                *tooLong = true;
                process->kill();
            }
        });
        connect(
            process, &QProcess::finished, this,
            [this, process, job, output, killedAtDeadline, tooLong](int code, QProcess::ExitStatus status) {
                if (!*tooLong)
                    output->append(process->readAllStandardOutput());
                const QString host = job.url.host();
                Answer result;
                if (*killedAtDeadline) {
                    printConsoleLine(QStringLiteral("Link preview of %1: the helper did not answer in time").arg(host));
                } else if (*tooLong) {
                    printConsoleLine(QStringLiteral("Link preview of %1: the helper's answer was too long").arg(host));
                } else if (status == QProcess::CrashExit) {
                    printConsoleLine(QStringLiteral("Link preview of %1: the helper crashed").arg(host));
                } else if (code != 0) {
                    printConsoleLine(
                        QStringLiteral("Link preview of %1: the helper failed (status %2)").arg(host).arg(code));
                } else if (const auto decoded = LinkPreviewWire::decodeAnswer(*output)) {
                    result = *decoded;
                } else {
                    printConsoleLine(
                        QStringLiteral("Link preview of %1: the helper's answer was not understood").arg(host));
                }
                answer(job, result);
                process->deleteLater();
                --m_running;
                startMore();
            });
        connect(process, &QProcess::errorOccurred, this, [this, process, job](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            printConsoleLine(QStringLiteral("Link preview: the helper could not start: ") + process->errorString());
            answer(job, std::nullopt);
            process->deleteLater();
            --m_running;
            startMore();
        });
        // The time-out runs from here, not from when the helper is ready to
        // fetch: on a busy machine starting it may take a good part of a second,
        // and it must still answer before it is killed.
        const QDeadlineTimer answerBy(job.limits.timeout, Qt::PreciseTimer);
        process->start(QIODevice::ReadWrite);
        if (process->state() == QProcess::NotRunning)
            return; // FailedToStart has answered
        process->write(LinkPreviewWire::encodeRequest(job.url, job.limits, answerBy));
        process->closeWriteChannel();
        deadline->start(std::chrono::milliseconds(answerBy.remainingTime()) + answerGrace);
    }

    QList<Job> m_waiting;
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
