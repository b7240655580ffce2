#pragma once

#include "voice/AudioCapture.h"

#include <QObject>

#include <memory>

// Records the system's default audio input through Qt Multimedia. The audio
// source lives on a thread of its own: opening a stream waits on the sound
// server, and the samples are written there too. The recording counts as
// started at once; a sound server that then refuses it is told through
// onStartFailed. The samples stream into the file behind a provisional header,
// which is completed at stop.
class QtAudioCapture : public QObject, public AudioCapture
{
    Q_OBJECT
public:
    explicit QtAudioCapture(QObject *parent = nullptr);
    ~QtAudioCapture() override;

    std::expected<void, QString> start(const QString &path) override;
    QFuture<void> stop() override;
    bool isRecording() const override;
    float averagePower() override;
    // Bytes of samples written so far (benchmarks time the first one).
    qint64 recordedBytes() const;

    // Connects to the sound server and finds the default input in the
    // background, so that the first recording only has its stream to open.
    // The future finishes when that is done.
    static QFuture<void> warmUp();

    struct Levels;
    class Stream;

private:
    void streamFailed(const QString &reason);

    std::shared_ptr<Levels> m_levels;
    Stream *m_stream = nullptr; // lives on the audio thread
    bool m_recording = false;
};
