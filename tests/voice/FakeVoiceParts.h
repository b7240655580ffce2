#pragma once

#include "voice/AudioCapture.h"
#include "voice/TranscribeServing.h"
#include "voice/WavFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QPromise>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>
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

// A transcription service whose answers the test gives, one per request.
class FakeTranscriber : public TranscribeServing
{
public:
    QFuture<TranscriptionResult> transcribe(const QUrl &fileURL, TextPass pass) override
    {
        requests.append(fileURL);
        auto promise = std::make_shared<QPromise<TranscriptionResult>>();
        promise->start();
        m_pending.append({promise, std::move(pass)});
        if (autoAnswer)
            answer(*autoAnswer);
        return promise->future();
    }

    // Answers the oldest open request, or the one at `index` among the open ones.
    void answer(TranscriptionResult result, qsizetype index = 0)
    {
        auto [promise, pass] = m_pending.takeAt(index);
        if (result.success && pass)
            result.text = pass(result.text);
        promise->addResult(result);
        promise->finish();
    }

    static TranscriptionResult text(const QString &text)
    {
        TranscriptionResult result;
        result.text = text;
        result.success = true;
        result.confidence = 1.0f;
        return result;
    }

    std::optional<TranscriptionResult> autoAnswer;
    QList<QUrl> requests;

private:
    QList<std::pair<std::shared_ptr<QPromise<TranscriptionResult>>, TextPass>> m_pending;
};
