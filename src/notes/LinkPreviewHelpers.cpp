#include "notes/LinkPreviewHelpers.h"

#include "model/ConsoleLine.h"
#include "notes/LinkPreviewSandbox.h"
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
    QString program;
    StartLimits limits;
    std::optional<Job> job;
    QTimer *deadline = nullptr;
    QByteArray output;
    QByteArray errors; // the start of its standard error, up to maxErrorBytes
    qint64 errorBytes = 0; // all of it
    bool answered = false; // a whole answer came before the helper ended
    bool killedAtDeadline = false;
    bool tooLong = false;
};

std::atomic<qint64> waitingHelperId{0};

// What is kept of a helper's standard error, for the log line of its preview.
constexpr qsizetype maxErrorBytes = 256;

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
        if (m_spare && m_spare->limits == limits && m_spare->program == program())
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
        // This machine's addresses as they are now: a helper waits for its
        // request a long while, and its filter lets it ask no one.
        helper->job->limits.thisMachine += LinkPreviewUtil::thisMachinesAddresses();
        const Job &handed = *helper->job;
        helper->process->write(LinkPreviewWire::encodeRequest(handed.url, handed.limits, answerBy));
        helper->process->closeWriteChannel();
        helper->deadline->start(std::chrono::milliseconds(answerBy.remainingTime()) + answerGrace);
    }

    std::shared_ptr<Helper> launch(const StartLimits &limits)
    {
        auto helper = std::make_shared<Helper>();
        helper->limits = limits;
        helper->program = program();
        auto *process = new QProcess(this);
        helper->process = process;
        process->setProgram(helper->program);
        // What the helper prints is a page's doing as much as its own: read as
        // data, bounded, and never passed on as lines of the application's log.
        process->setProcessChannelMode(QProcess::SeparateChannels);
        LinkPreviewSandbox::prepareHelper(*process, limits.addressSpace, limits.cpuSeconds);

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
                // Nothing more is wanted of it, and a helper that a page has
                // taken over would not end by itself.
                helper->process->kill();
                answer(*helper->job, *decoded);
            }
        });
        connect(process, &QProcess::readyReadStandardError, this, [helper] { takeErrors(*helper); });
        connect(process, &QProcess::finished, this, [this, helper](int code, QProcess::ExitStatus status) {
            if (!helper->tooLong && !helper->answered)
                helper->output.append(helper->process->readAllStandardOutput());
            takeErrors(*helper);
            if (!helper->job || helper->answered) {
                if (helper->job && helper->errorBytes > 0)
                    printConsoleLine(errorSummary(*helper, QStringLiteral("the helper answered")));
                ended(helper, std::nullopt);
                return;
            }
            QString failure;
            Answer result;
            if (helper->killedAtDeadline) {
                failure = QStringLiteral("the helper did not answer in time");
            } else if (helper->tooLong) {
                failure = QStringLiteral("the helper's answer was too long");
            } else if (status == QProcess::CrashExit) {
                failure = QStringLiteral("the helper crashed");
            } else if (code != 0) {
                failure = QStringLiteral("the helper failed (status %1)").arg(code);
            } else if (const auto decoded = LinkPreviewWire::decodeAnswer(helper->output)) {
                result = *decoded;
            } else {
                failure = QStringLiteral("the helper's answer was not understood");
            }
            if (!failure.isEmpty() || helper->errorBytes > 0)
                printConsoleLine(
                    errorSummary(*helper, failure.isEmpty() ? QStringLiteral("the helper answered") : failure));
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

    // Keeps the start of what the helper writes to its standard error and
    // counts the rest, which is read and dropped so that the helper never waits
    // on a full pipe.
    static void takeErrors(Helper &helper)
    {
        if (!helper.process)
            return;
        const QByteArray read = helper.process->readAllStandardError();
        helper.errorBytes += read.size();
        helper.errors.append(read.first(std::min(read.size(), maxErrorBytes - helper.errors.size())));
    }

    // One line for one preview: what became of it and, if the helper wrote any
    // errors, how much and how they began, escaped so that the helper's bytes
    // never start a line of their own or pass for anything but its words.
    static QString errorSummary(const Helper &helper, const QString &outcome)
    {
        QString line = QStringLiteral("Link preview of %1: %2").arg(helper.job->url.host(), outcome);
        if (helper.errorBytes == 0)
            return line;
        QString excerpt;
        for (const char byte : helper.errors) {
            const uchar c = uchar(byte);
            if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"')
                excerpt += QLatin1Char(char(c));
            else
                excerpt += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        }
        return line
            + QStringLiteral("; it wrote %1 bytes of errors, starting \"%2\"").arg(helper.errorBytes).arg(excerpt);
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
