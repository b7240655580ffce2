#pragma once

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

    QFuture<Loading> loadModel(const QString &modelName, const std::optional<QString> &modelFolder);
    QFuture<Transcription> transcribeFile(const QUrl &fileURL, const QString &modelName,
                                          const std::optional<QString> &modelFolderName,
                                          const std::optional<QString> &selectedLanguage);
    QFuture<void> clearCache();

    // Downloads a variant's model file from the hub into its folder and answers
    // the folder. `modelId` picks the download source ("whisper-tiny").
    QFuture<ModelDownloader::Result> downloadModel(const QString &modelId, const QString &modelName,
                                                   ModelDownloader::Progress progress = {});
    QString variantFolder(const QString &modelName) const;
    ModelDownloader &downloader() { return m_downloader; }

    // Threads the recogniser computes with; 0, the default, lets it choose.
    void setThreadCount(int threads) { m_threadCount = threads; }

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
    QString m_modelsFolder;
    QList<ModelDownloadSource> m_sources;
    ModelDownloader m_downloader;
    QThreadPool m_executor;
};
