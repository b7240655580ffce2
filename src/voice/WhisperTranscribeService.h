#pragma once

#include "model/TranscribeModel.h"
#include "voice/ModelDownloader.h"
#include "voice/SystemLog.h"
#include "voice/TranscriptionResult.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <expected>
#include <optional>

struct whisper_context;

// Transcribes recordings with a downloaded Whisper model (a ggml file in the
// variant's folder). One loaded model is kept and reused while the same variant
// is asked for. All recogniser work runs one call at a time on the engine's own
// thread, so a model context is never used by two calls at once.
class WhisperTranscribeService : public QObject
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

    static WhisperTranscribeService &shared();

    // `modelsFolder` holds "whisper/<variant folder>" for every downloaded variant.
    explicit WhisperTranscribeService(QString modelsFolder = ModelDownloader::defaultModelsFolder(),
                                      QList<ModelDownloadSource> sources = ModelDownloadSource::table(),
                                      QObject *parent = nullptr);
    ~WhisperTranscribeService() override;

    // Loading never downloads: the folder must already hold the model.
    QFuture<Loading> loadModel(WhisperModelVariant variant, const std::optional<QString> &modelFolder);
    // `selectedLanguage` is a language code, "auto" to detect it, or absent.
    QFuture<Transcription> transcribeFile(const QUrl &fileURL, WhisperModelVariant preferredVariant,
                                          const std::optional<QString> &modelFolderName,
                                          const std::optional<QString> &selectedLanguage);
    QFuture<void> clearCache();

    // Downloads the variant's published model file into its folder under the
    // models folder and answers that folder.
    QFuture<ModelDownloader::Result> downloadModel(WhisperModelVariant variant, ModelDownloader::Progress progress = {});
    QString variantFolder(WhisperModelVariant variant) const;
    ModelDownloader &downloader() { return m_downloader; }
    QString modelsFolder() const { return m_modelsFolder; }
    const QList<ModelDownloadSource> &sources() const { return m_sources; }

    // Threads the recogniser computes with; 0, the default, lets it choose.
    void setThreadCount(int threads) { m_threadCount = threads; }

    // Cuts the transcription under way short, where the recogniser next looks,
    // and waits until the engine's thread has nothing left to do: at quit, the
    // process's teardown must not run under a recogniser still computing.
    void stopWork();

private:
    Loading loadNow(const QString &modelName, const std::optional<QString> &modelFolder);
    Transcription transcribeNow(const QUrl &fileURL, const QString &modelName,
                                const std::optional<QString> &modelFolderName,
                                const std::optional<QString> &selectedLanguage);
    void clearNow();

    // Touched only on m_executor's one thread.
    whisper_context *m_cachedPipeline = nullptr;
    std::optional<QString> m_cachedModelName;

    const SystemLog m_logger{QStringLiteral("WhisperTranscribeService")};
    std::atomic<int> m_threadCount = 0;
    std::atomic<bool> m_stopping = false;
    QString m_modelsFolder;
    QList<ModelDownloadSource> m_sources;
    ModelDownloader m_downloader;
    QThreadPool m_executor;
};
