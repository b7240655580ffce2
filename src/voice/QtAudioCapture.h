#pragma once

#include "voice/AudioCapture.h"

#include <QObject>

#include <memory>

class QAudioSource;
class QFile;

// Records the system's default audio input through Qt Multimedia. The samples
// stream into the file behind a provisional header, which is completed at stop.
class QtAudioCapture : public QObject, public AudioCapture
{
    Q_OBJECT
public:
    explicit QtAudioCapture(QObject *parent = nullptr);
    ~QtAudioCapture() override;

    std::expected<void, QString> start(const QString &path) override;
    void stop() override;
    bool isRecording() const override;
    float averagePower() override;
    // Bytes of samples written so far (benchmarks time the first one).
    qint64 recordedBytes() const;

private:
    class Sink;
    std::unique_ptr<QAudioSource> m_source;
    std::unique_ptr<Sink> m_sink;
    bool m_recording = false;
};
