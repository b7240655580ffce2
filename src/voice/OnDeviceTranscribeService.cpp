#include "voice/OnDeviceTranscribeService.h"

QString OnDeviceTranscribeService::ServiceError::description() const
{
    switch (kind) {
    case Kind::missingAudioFile:
        return QStringLiteral("Could not find the audio file at %1.").arg(detail);
    case Kind::localeNotSupported:
        return QStringLiteral("Language '%1' is not supported by Apple Speech Recognition.").arg(detail);
    case Kind::localeNotInstalled:
        return QStringLiteral("Language '%1' is not installed. Assets need to be downloaded.").arg(detail);
    case Kind::recognitionFailed:
        return QStringLiteral("Apple Intelligence transcription failed: %1").arg(detail);
    case Kind::permissionDenied:
        return QStringLiteral("Speech recognition permission is required to use Apple Intelligence transcription.");
    case Kind::transcriberNotInitialized:
        return QStringLiteral("Transcriber not initialized.");
    }
    return {};
}

OnDeviceTranscribeService &OnDeviceTranscribeService::shared()
{
    static auto *instance = new OnDeviceTranscribeService();
    return *instance;
}

OnDeviceTranscribeService::OnDeviceTranscribeService(QObject *parent)
    : QObject(parent)
{
}

QFuture<OnDeviceTranscribeService::Transcription> OnDeviceTranscribeService::transcribe(const QUrl &, const QString &)
{
    // The system's speech analyser needs a system version this platform never
    // reports, so the version test comes first and fails for every file.
    return QtFuture::makeReadyFuture<Transcription>(
        std::unexpected(ServiceError{ServiceError::Kind::transcriberNotInitialized, {}}));
}

QFuture<TranscriptionResult> OnDeviceTranscribeService::transcribe(const QUrl &fileURL, const QString &localeIdentifier,
                                                                   Settle settle)
{
    return QtFuture::makeReadyFuture(settle(transcribe(fileURL, localeIdentifier).result()));
}
