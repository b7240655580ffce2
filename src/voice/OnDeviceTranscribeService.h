#pragma once

#include "voice/TranscriptionResult.h"

#include <QFuture>
#include <QObject>

#include <expected>
#include <functional>

// The operating system's own speech analyser. It exists only on a newer system
// than this platform offers, so the version test always fails here and every
// transcription reports that the transcriber is not initialised.
class OnDeviceTranscribeService : public QObject
{
    Q_OBJECT
public:
    struct ServiceError {
        enum class Kind {
            missingAudioFile,
            localeNotSupported,
            localeNotInstalled,
            recognitionFailed,
            permissionDenied,
            transcriberNotInitialized,
        };
        Kind kind;
        QString detail; // the file name, the locale identifier or the failure text

        QString description() const;
        friend bool operator==(const ServiceError &, const ServiceError &) = default;
    };

    using Transcription = std::expected<TranscriptionResult, ServiceError>;
    // Makes the caller's answer of a transcription.
    using Settle = std::function<TranscriptionResult(const Transcription &)>;

    static OnDeviceTranscribeService &shared();

    explicit OnDeviceTranscribeService(QObject *parent = nullptr);

    QFuture<Transcription> transcribe(const QUrl &fileURL, const QString &localeIdentifier);
    // The same, settled as it is answered.
    QFuture<TranscriptionResult> transcribe(const QUrl &fileURL, const QString &localeIdentifier, Settle settle);
};
