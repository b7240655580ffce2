#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// What every transcription hands back. A failure is a value too: `success` false,
// `text` empty and `error` holding the text to show.
struct TranscriptionResult {
    QString text;
    float confidence = 0.0f; // 0 to 1
    double duration = 0.0; // seconds of audio, where the engine reports it
    double processingTime = 0.0; // seconds the engine spent
    std::optional<QUrl> sourceURL;
    bool success = false;
    std::optional<QString> error;

    // The failed result, with no transcript and no timings.
    static TranscriptionResult failure(const QString &error, std::optional<QUrl> sourceURL = std::nullopt)
    {
        TranscriptionResult result;
        result.sourceURL = std::move(sourceURL);
        result.error = error;
        return result;
    }

    friend bool operator==(const TranscriptionResult &, const TranscriptionResult &) = default;
};
