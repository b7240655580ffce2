#pragma once

#include "model/TranscribeModel.h"
#include "voice/TranscribeEngineShell.h"
#include "voice/TranscriptionResult.h"

#include <expected>
#include <functional>
#include <optional>

// Transcribes recordings with a downloaded Whisper model (a ggml file in the
// variant's folder). One loaded model is kept and reused while the same variant
// is asked for.
class WhisperTranscribeService : public TranscribeEngineShell
{
    Q_OBJECT
public:
    struct ServiceError {
        enum class Kind {
            missingAudioFile,
            modelLoadFailed,
            transcriptionFailed,
            noAvailableModel,
            recogniser, // the recogniser's own failure, its text passed on unchanged
        };
        Kind kind;
        QString detail; // the file name for missingAudioFile

        QString description() const;
        friend bool operator==(const ServiceError &, const ServiceError &) = default;
    };

    using Transcription = std::expected<TranscriptionResult, ServiceError>;
    using Loading = std::expected<void, ServiceError>;
    // Makes the caller's answer of a transcription, on the engine's thread.
    using Settle = std::function<TranscriptionResult(const Transcription &)>;

    static WhisperTranscribeService &shared();

    // `modelsFolder` holds "whisper/<variant folder>" for every downloaded variant.
    explicit WhisperTranscribeService(QString modelsFolder = ModelDownloader::defaultModelsFolder(),
                                      QList<ModelDownloadSource> sources = ModelDownloadSource::table(),
                                      QObject *parent = nullptr);
    ~WhisperTranscribeService() override;

    // Loading never downloads: the folder must already hold the model. Asked
    // to unload the kept model first, it does so in the same task, so that two
    // models are never held at once.
    QFuture<Loading> loadModel(WhisperModelVariant variant, const std::optional<QString> &modelFolder,
                               bool unloadFirst = false);
    // `selectedLanguage` is a language code, "auto" to detect it, or absent.
    QFuture<Transcription> transcribeFile(const QUrl &fileURL, WhisperModelVariant preferredVariant,
                                          const std::optional<QString> &modelFolderName,
                                          const std::optional<QString> &selectedLanguage);
    // The same, settled in the same task: the answer never waits for another
    // thread's turn. `before` runs first in that task.
    QFuture<TranscriptionResult> transcribeFile(const QUrl &fileURL, WhisperModelVariant preferredVariant,
                                                const std::optional<QString> &modelFolderName,
                                                const std::optional<QString> &selectedLanguage, Settle settle,
                                                Before before = {});

    // Downloads the variant's published model file into its folder under the
    // models folder and answers that folder.
    QFuture<ModelDownloader::Result> downloadModel(WhisperModelVariant variant, ModelDownloader::Progress progress = {});
    QString variantFolder(WhisperModelVariant variant) const;

private:
    Loading loadNow(const QString &modelName, const std::optional<QString> &modelFolder);
    Transcription transcribeNow(const QUrl &fileURL, const QString &modelName,
                                const std::optional<QString> &modelFolderName,
                                const std::optional<QString> &selectedLanguage);
    void unloadNow() override;
};
