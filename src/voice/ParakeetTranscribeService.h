#pragma once

#include "model/TranscribeModel.h"
#include "voice/TranscribeEngineShell.h"
#include "voice/TranscriptionResult.h"

#include <expected>
#include <functional>
#include <optional>

// Transcribes recordings with a Parakeet model, version "v2" or "v3". Each
// version's model file lives in its own cache folder and is fetched from the hub
// when missing. One ready model is kept, for one version.
class ParakeetTranscribeService : public TranscribeEngineShell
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
    // Makes the caller's answer of a transcription, on the engine's thread.
    using Settle = std::function<TranscriptionResult(const Transcription &)>;

    static inline const QString defaultModelKey = QStringLiteral("defaultTranscribeModelID");

    static ParakeetTranscribeService &shared();

    // `modelsFolder` holds "parakeet/<version>" for every fetched version.
    explicit ParakeetTranscribeService(QString modelsFolder = ModelDownloader::defaultModelsFolder(),
                                       QList<ModelDownloadSource> sources = ModelDownloadSource::table(),
                                       QObject *parent = nullptr);
    ~ParakeetTranscribeService() override;

    QFuture<Transcription> transcribe(const QUrl &fileURL, ParakeetModelVersion version);
    // The same, settled in the same task: the answer never waits for another
    // thread's turn. `before` runs first in that task.
    QFuture<TranscriptionResult> transcribe(const QUrl &fileURL, ParakeetModelVersion version, Settle settle,
                                            Before before = {});
    // Loads the version's model, after unloading the one kept when asked to:
    // one task, so that two models are never held at once.
    QFuture<Preparation> prepareManager(ParakeetModelVersion version, bool unloadFirst = false);

    // The version's model files: fetched into its cache folder unless already
    // there (or always, with `force`); answers the folder.
    QFuture<ModelDownloader::Result> fetchModel(ParakeetModelVersion version, bool force = false,
                                                ModelDownloader::Progress progress = {});
    // The same, and the fetched file checked (checkModel) on the engine's
    // thread: a file that is not whole fails validation.
    QFuture<ModelDownloader::Result> downloadModel(ParakeetModelVersion version, bool force = false,
                                                   ModelDownloader::Progress progress = {});
    // Whether the version's fetched file is whole: listed size and digest, and a
    // readable model layout.
    QFuture<bool> checkModel(ParakeetModelVersion version);
    QString cacheFolder(ParakeetModelVersion version) const;

private:
    // Runs `work` on the engine's thread, once the version's model files are in
    // place: at once when they are (or the version is loaded), else after
    // fetching them, `failed` answering a failed fetch there instead.
    template <typename Answer, typename Work, typename Failed>
    QFuture<Answer> whenFetched(ParakeetModelVersion version, Work work, Failed failed);
    // A transcription with `finish` making the answer of it, in the same task.
    template <typename Answer, typename Finish>
    QFuture<Answer> transcribeInto(const QUrl &fileURL, ParakeetModelVersion version, Finish finish, Before before);

    Preparation loadNow(ParakeetModelVersion version);
    Transcription transcribeNow(const QUrl &fileURL, ParakeetModelVersion version);
    bool checkNow(ParakeetModelVersion version) const;
    std::optional<QString> presentModelFile(ParakeetModelVersion version) const;
    std::optional<ModelDownloadSource> knownSource(ParakeetModelVersion version) const;
};
