#pragma once

#include "voice/AudioCapture.h"
#include "voice/TranscribeServing.h"
#include "voice/WavFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QPromise>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <memory>
#include <vector>

// A microphone that "hears" a tone of a set length: the file appears at stop.
struct FakeCaptureScript {
    std::optional<QString> startError;
    // Accepted at first, refused on the next turn of the event loop.
    std::optional<QString> lateStartError;
    double seconds = 1.0;
    // The file is completed on a later turn of the event loop, as a capture
    // that writes on a thread of its own does, whoever still waits for it.
    bool completesLater = false;
    // The file is written and completed on a thread of its own, as the real
    // capture completes it on its audio thread: the GUI thread never waits
    // on the disk for it.
    bool completesOnAThread = false;
    float power = -std::numeric_limits<float>::infinity();
    QStringList started; // the paths recordings went to
};

class FakeCapture : public AudioCapture
{
public:
    explicit FakeCapture(FakeCaptureScript &script)
        : m_script(script)
    {
    }

    std::expected<void, QString> start(const QString &path) override
    {
        if (m_script.startError)
            return std::unexpected(*m_script.startError);
        m_path = path;
        m_script.started.append(path);
        m_recording = true;
        if (m_script.lateStartError) {
            QTimer::singleShot(0, &m_guard, [this, reason = *m_script.lateStartError] {
                m_recording = false;
                if (onStartFailed)
                    onStartFailed(reason);
            });
        }
        return {};
    }
    QFuture<void> stop() override
    {
        if (!m_recording)
            return QtFuture::makeReadyFuture();
        m_recording = false;
        const auto complete = [path = m_path, seconds = m_script.seconds] {
            std::vector<int16_t> samples(size_t(seconds * WavFile::speechSampleRate), 1000);
            (void)WavFile::write(path, samples);
        };
        if (m_script.completesOnAThread)
            return QtConcurrent::run(complete);
        if (!m_script.completesLater) {
            complete();
            return QtFuture::makeReadyFuture();
        }
        auto written = std::make_shared<QPromise<void>>();
        written->start();
        QTimer::singleShot(20, QCoreApplication::instance(), [written, complete] {
            complete();
            written->finish();
        });
        return written->future();
    }
    bool isRecording() const override { return m_recording; }
    float averagePower() override { return m_script.power; }

private:
    FakeCaptureScript &m_script;
    QString m_path;
    bool m_recording = false;
    QObject m_guard; // a late refusal dies with the capture
};

// A stand-in engine: each request is one task on a pool of its own, as an
// engine's transcription is on its thread, and the caller's steps run in that
// task as an engine runs them. The answers are the test's, one per request that
// gets past the steps, unless an automatic answer is set.
class FakeTranscriber : public TranscribeServing
{
public:
    FakeTranscriber() { m_pool.setMaxThreadCount(32); }
    ~FakeTranscriber() override
    {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->closing = true;
        }
        m_shared->wake.notify_all();
        m_pool.waitForDone();
    }

    QFuture<TranscriptionResult> transcribe(const QUrl &fileURL, Steps steps) override
    {
        auto request = std::make_shared<Request>();
        request->fileURL = fileURL;
        request->automatic = autoAnswer.has_value();
        // Listed in the order asked, whichever task gets past the steps first.
        m_calls.append(request);
        return QtConcurrent::run(
            &m_pool, [this, steps, request, automatic = autoAnswer, shared = m_shared]() -> TranscriptionResult {
                ++shared->tasks;
                if (std::optional<TranscriptionResult> early = steps.answerFirst())
                    return *early;
                // Seen here once the steps have let it through; this object lives
                // on until the pool has ended.
                QMetaObject::invokeMethod(
                    &m_home,
                    [this, request] {
                        request->passed = true;
                        relist();
                    },
                    Qt::QueuedConnection);
                if (automatic)
                    return steps.finish(*automatic);
                std::unique_lock lock(shared->mutex);
                shared->wake.wait(lock, [&] { return request->answer || shared->closing; });
                if (!request->answer)
                    return steps.finish(TranscriptionResult::failure(QStringLiteral("stopped")));
                return steps.finish(*request->answer);
            });
    }

    // Answers the oldest open request, or the one at `index` among the open
    // ones, once its task is waiting for the answer.
    void answer(TranscriptionResult result, qsizetype index = 0)
    {
        if (!QTest::qWaitFor([&] { return m_open.size() > index; }, 10000))
            qFatal("no open transcription request to answer");
        const std::shared_ptr<Request> request = m_open.takeAt(index);
        request->taken = true;
        {
            std::lock_guard lock(m_shared->mutex);
            request->answer = std::move(result);
        }
        m_shared->wake.notify_all();
    }

    static TranscriptionResult text(const QString &text)
    {
        TranscriptionResult result;
        result.text = text;
        result.success = true;
        result.confidence = 1.0f;
        return result;
    }

    // Tasks started, however they ended.
    int tasks() const { return m_shared->tasks; }

    std::optional<TranscriptionResult> autoAnswer;
    QList<QUrl> requests; // the recordings the steps let through, in order

private:
    struct Request {
        QUrl fileURL;
        bool automatic = false;
        bool passed = false; // past the steps
        bool taken = false; // answered by the test
        std::optional<TranscriptionResult> answer;
    };
    void relist()
    {
        requests.clear();
        m_open.clear();
        for (const std::shared_ptr<Request> &call : std::as_const(m_calls)) {
            if (!call->passed)
                continue;
            requests.append(call->fileURL);
            if (!call->automatic && !call->taken)
                m_open.append(call);
        }
    }
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        bool closing = false;
        std::atomic<int> tasks = 0;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    QList<std::shared_ptr<Request>> m_calls; // in the order asked
    QList<std::shared_ptr<Request>> m_open;
    QObject m_home;
    QThreadPool m_pool;
};
