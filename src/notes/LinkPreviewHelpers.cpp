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

// One helper process and the requests it serves, once it is handed them.
struct Helper {
    QProcess *process = nullptr;
    QString program;
    StartLimits limits;
    QList<Job> jobs;
    QList<bool> answeredJobs; // one per job
    qsizetype answeredCount = 0;
    QTimer *deadline = nullptr;
    QByteArray output;
    qsizetype outputRead = 0; // of output, the whole answers taken
    QByteArray errors; // the start of its standard error, up to maxErrorBytes
    qint64 errorBytes = 0; // all of it
    bool answered = false; // every request had its whole answer before the helper ended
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
    // Requests asked for together (the links of one send) come here one call
    // each: they are gathered until this thread's next turn, so that they are
    // spread over the helpers as a whole.
    void enqueue(Job job)
    {
        m_waiting.append(std::move(job));
        if (m_startPending)
            return;
        m_startPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_startPending = false;
                startMore();
            },
            Qt::QueuedConnection);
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

    // A request waits alone for a helper of its own while one is free; past
    // that, the waiting requests are shared out over the helpers that are, a
    // few to each, rather than waiting a page's time for one another.
    void startMore()
    {
        while (!m_stopping && m_running < maxRunning && !m_waiting.isEmpty()) {
            const qsizetype free = maxRunning - m_running;
            const qsizetype share = std::min<qsizetype>(maxPerHelper, (m_waiting.size() + free - 1) / free);
            const StartLimits limits = startLimits(m_waiting.first().limits);
            QList<Job> batch;
            for (auto it = m_waiting.begin(); it != m_waiting.end() && batch.size() < share;) {
                if (startLimits(it->limits) == limits) {
                    batch.append(std::move(*it));
                    it = m_waiting.erase(it);
                } else {
                    ++it;
                }
            }
            start(std::move(batch), limits);
        }
    }

    void start(QList<Job> jobs, const StartLimits &limits)
    {
        ++m_running;
        std::shared_ptr<Helper> helper;
        if (m_spare && m_spare->limits == limits && m_spare->program == program())
            helper = std::exchange(m_spare, nullptr);
        else
            helper = launch(limits);
        helper->jobs = std::move(jobs);
        helper->answeredJobs = QList<bool>(helper->jobs.size(), false);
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
            for (const Job &job : std::as_const(helper->jobs))
                answer(job, std::nullopt);
            --m_running;
            startMore();
            return;
        }
        // This machine's addresses as they are now: a helper waits for its
        // request a long while, and its filter lets it ask no one.
        const QList<QHostAddress> thisMachine = LinkPreviewUtil::thisMachinesAddresses();
        std::chrono::milliseconds lastDue{0};
        for (qsizetype i = 0; i < helper->jobs.size(); ++i) {
            Job &job = helper->jobs[i];
            job.limits.thisMachine += thisMachine;
            // The time-out runs from here, not from when the helper is ready to
            // fetch: on a busy machine starting one may take a good part of a
            // second, and it must still answer before it is killed.
            const QDeadlineTimer answerBy(job.limits.timeout, Qt::PreciseTimer);
            lastDue = std::max(lastDue, std::chrono::milliseconds(answerBy.remainingTime()));
            helper->process->write(
                LinkPreviewWire::framed(quint32(i), LinkPreviewWire::encodeRequest(job.url, job.limits, answerBy)));
        }
        helper->process->closeWriteChannel();
        helper->deadline->start(lastDue + answerGrace);
    }

    // Takes the whole answers that have come, each for its request once.
    static void takeAnswers(Helper &helper)
    {
        while (const auto frame = LinkPreviewWire::nextFrame(helper.output, helper.outputRead)) {
            if (frame->index >= quint32(helper.jobs.size()) || helper.answeredJobs.at(frame->index))
                continue;
            const auto decoded = LinkPreviewWire::decodeAnswer(frame->message);
            if (!decoded)
                printConsoleLine(QStringLiteral("Link preview of %1: the helper's answer was not understood")
                                     .arg(helper.jobs.at(frame->index).url.host()));
            helper.answeredJobs[frame->index] = true;
            ++helper.answeredCount;
            answer(helper.jobs.at(frame->index), decoded.value_or(std::nullopt));
        }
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
            // Each request's answer, framed, and no more.
            const qsizetype most = std::max<qsizetype>(1, helper->jobs.size()) * LinkPreviewWire::maxFramedAnswerBytes;
            helper->output.append(helper->process->read(most + 1 - helper->output.size()));
            if (helper->output.size() > most) {
                helper->tooLong = true;
                helper->process->kill();
                return;
            }
            if (helper->jobs.isEmpty())
                return;
            takeAnswers(*helper);
            // Every answer is whole: the helper's own ending takes a good part of
            // a hundredth of a second, and nothing of it is waited for.
            if (helper->answeredCount == helper->jobs.size()) {
                helper->answered = true;
                helper->deadline->stop();
                // Nothing more is wanted of it, and a helper that a page has
                // taken over would not end by itself.
                helper->process->kill();
            }
        });
        connect(process, &QProcess::readyReadStandardError, this, [helper] { takeErrors(*helper); });
        connect(process, &QProcess::finished, this, [this, helper](int code, QProcess::ExitStatus status) {
            if (!helper->tooLong && !helper->answered) {
                helper->output.append(helper->process->readAllStandardOutput());
                if (helper->output.size() <= helper->jobs.size() * LinkPreviewWire::maxFramedAnswerBytes)
                    takeAnswers(*helper);
            }
            takeErrors(*helper);
            QString failure;
            if (helper->killedAtDeadline)
                failure = QStringLiteral("the helper did not answer in time");
            else if (helper->tooLong)
                failure = QStringLiteral("the helper's answer was too long");
            else if (status == QProcess::CrashExit)
                failure = QStringLiteral("the helper crashed");
            else if (code != 0)
                failure = QStringLiteral("the helper failed (status %1)").arg(code);
            else
                failure = QStringLiteral("the helper gave no answer");
            for (qsizetype i = 0; i < helper->jobs.size(); ++i) {
                if (!helper->answeredJobs.at(i))
                    printConsoleLine(errorSummary(*helper, helper->jobs.at(i).url.host(), failure));
            }
            if (helper->answeredCount == helper->jobs.size() && helper->errorBytes > 0)
                printConsoleLine(
                    errorSummary(*helper, helper->jobs.first().url.host(), QStringLiteral("the helper answered")));
            ended(helper);
        });
        connect(process, &QProcess::errorOccurred, this, [this, helper](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            // Said once, for the request that meets it.
            m_cannotStart = helper->process->errorString();
            if (!helper->jobs.isEmpty())
                printConsoleLine(QStringLiteral("Link preview: the helper could not start: ") + m_cannotStart);
            ended(helper);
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
    static QString errorSummary(const Helper &helper, const QString &host, const QString &outcome)
    {
        QString line = QStringLiteral("Link preview of %1: %2").arg(host, outcome);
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

    // Once per helper: answers the requests it was handed that have no answer
    // yet with none, and lets the next waiting requests start. A helper waiting
    // for its requests that ends (it could not start, or something killed it)
    // is simply not used.
    void ended(const std::shared_ptr<Helper> &helper)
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
        if (helper->jobs.isEmpty())
            return;
        for (qsizetype i = 0; i < helper->jobs.size(); ++i) {
            if (!helper->answeredJobs.at(i))
                answer(helper->jobs.at(i), std::nullopt);
        }
        --m_running;
        startMore();
    }

    QList<Job> m_waiting;
    std::shared_ptr<Helper> m_spare;
    QString m_cannotStart;
    int m_running = 0;
    bool m_startPending = false;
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
