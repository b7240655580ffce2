#pragma once

#include <QFuture>
#include <QString>

#include <expected>
#include <functional>

// One microphone recording into a 16 kHz mono 16-bit WAV file. The recorder's
// view model makes one per recording; tests put a scripted one in its place.
class AudioCapture
{
public:
    virtual ~AudioCapture() = default;

    // Starts writing the file. The text says why it could not start. A capture
    // that opens its input in the background may accept the start and fail
    // afterwards: it then calls onStartFailed, on the thread that started it,
    // which may destroy the capture from inside the call.
    virtual std::expected<void, QString> start(const QString &path) = 0;
    // Ends the recording; the future finishes once the file is complete.
    virtual QFuture<void> stop() = 0;
    virtual bool isRecording() const = 0;
    // The average power of what was heard since the last call, in decibels
    // relative to full scale; minus infinity for silence or nothing heard.
    virtual float averagePower() = 0;

    std::function<void(const QString &reason)> onStartFailed;
};
