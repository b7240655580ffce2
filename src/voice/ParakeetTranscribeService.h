#pragma once

#include "model/TranscribeModel.h"
#include "voice/ModelDownloader.h"
#include "voice/SystemLog.h"
#include "voice/TranscriptionResult.h"

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <expected>
#include <optional>

struct parakeet_context;

// Transcribes recordings with a Parakeet model, version "v2" or "v3". Each
// version's model file lives in its own cache folder and is fetched from the hub
// when missing. One ready model is kept, for one version. All recogniser work
// runs one call at a time on the engine's own thread.
class ParakeetTranscribeService : public QObject
{
    Q_OBJECT
public:
    struct ServiceError {
        enum class Kind {
            missingAudioFile,
            noAvailableModel,
            recogniser, // the recogniser's own failure, its text passed on unchanged
        };
        Kind kind;
        QString detail; // the file name for missingAudioFile

        QString description() const;
        friend bool operator==(const ServiceError &, const ServiceError &) = default;
    };

    using Transcription = std::expected<TranscriptionResult, ServiceError>;
    using Preparation = std::expected<void, ServiceError>;

    static inline const QString defaultModelKey = QStringLiteral("defaultTranscribeModelID");

    static ParakeetTranscribeService &shared();

    // `modelsFolder` holds "parakeet/<version>" for every fetched version.
    explicit ParakeetTranscribeService(QString modelsFolder = ModelDownloader::defaultModelsFolder(),
                                       QList<ModelDownloadSource> sources = ModelDownloadSource::table(),
                                       QObject *parent = nullptr);
    ~ParakeetTranscribeService() override;

    QFuture<Transcription> transcribe(const QUrl &fileURL, ParakeetModelVersion version);
    QFuture<Preparation> prepareManager(ParakeetModelVersion version);
    QFuture<void> clearCache();

    // The version's model files: fetched into its cache folder unless already
    // there (or always, with `force`); answers the folder.
    QFuture<ModelDownloader::Result> fetchModel(ParakeetModelVersion version, bool force = false,
                                                ModelDownloader::Progress progress = {});
    // Whether the version's fetched file is whole: listed size and digest, and a
    // readable model layout.
    QFuture<bool> checkModel(ParakeetModelVersion version);
    QString cacheFolder(ParakeetModelVersion version) const;
    ModelDownloader &downloader() { return m_downloader; }
    QString modelsFolder() const { return m_modelsFolder; }
    const QList<ModelDownloadSource> &sources() const { return m_sources; }

    // Threads the recogniser computes with; 0, the default, lets it choose.
    void setThreadCount(int threads) { m_threadCount = threads; }

    // Waits until the engine's thread has nothing left to do (its recogniser
    // cannot be interrupted): at quit, the process's teardown must not run
    // under a recogniser still computing.
    void stopWork() { m_executor.waitForDone(); }

private:
    Preparation loadNow(ParakeetModelVersion version);
    Transcription transcribeNow(const QUrl &fileURL, ParakeetModelVersion version);
    bool checkNow(ParakeetModelVersion version) const;
    std::optional<QString> presentModelFile(ParakeetModelVersion version) const;
    std::optional<ModelDownloadSource> knownSource(ParakeetModelVersion version) const;
    void clearNow();

    std::optional<ParakeetModelVersion> readyVersion() const;

    // Touched only on m_executor's one thread.
    parakeet_context *m_cachedManager = nullptr;
    std::optional<ParakeetModelVersion> m_cachedVersion;
    // A copy of m_cachedVersion for the calling thread, which uses it only to
    // skip fetching files for a version that is already loaded.
    mutable QMutex m_readyLock;
    std::optional<ParakeetModelVersion> m_readyVersion;

    const SystemLog m_logger{QStringLiteral("ParakeetTranscribeService")};
    std::atomic<int> m_threadCount = 0;
    QString m_modelsFolder;
    QList<ModelDownloadSource> m_sources;
    ModelDownloader m_downloader;
    QThreadPool m_executor;
};
