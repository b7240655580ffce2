#include "voice/ParakeetTranscribeService.h"

#include "model/WhenFinished.h"
#include "voice/GgmlModelFile.h"
#include "voice/WavFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <parakeet.h>

namespace {

using Kind = ParakeetTranscribeService::ServiceError::Kind;

QString modelId(ParakeetModelVersion version)
{
    return TranscribeModelType::parakeet(version).modelID();
}

} // namespace

QString ParakeetTranscribeService::ServiceError::description() const
{
    switch (kind) {
    case Kind::missingAudioFile:
        return QStringLiteral("Could not find the audio file at %1.").arg(detail);
    case Kind::noAvailableModel:
        return QStringLiteral("No Parakeet ASR model is available for transcription.");
    case Kind::recogniser:
        return detail;
    }
    return {};
}

ParakeetTranscribeService &ParakeetTranscribeService::shared()
{
    // Lives until the process ends; made on first use from the GUI thread.
    static auto *instance = new ParakeetTranscribeService();
    return *instance;
}

ParakeetTranscribeService::ParakeetTranscribeService(QString modelsFolder, QList<ModelDownloadSource> sources,
                                                     QObject *parent)
    : TranscribeEngineShell(QStringLiteral("ParakeetTranscribeService"), std::move(modelsFolder), std::move(sources),
                            parent)
{
}

ParakeetTranscribeService::~ParakeetTranscribeService()
{
    finishQueuedWork();
}

template <typename Answer, typename Work, typename Failed>
QFuture<Answer> ParakeetTranscribeService::whenFetched(ParakeetModelVersion version, Work work, Failed failed)
{
    if (loadedName() == toRawValue(version) || presentModelFile(version))
        return onEngineThread(std::move(work));
    // Two executors, so two steps: the fetch runs on this thread's event loop
    // (the network's), and only its end can queue the work on the engine's.
    return answerWhenFinished(fetchModel(version), this,
                              [this, work, failed](const ModelDownloader::Result &fetched) -> QFuture<Answer> {
                                  if (!fetched) {
                                      const ServiceError error{Kind::recogniser, fetched.error().description()};
                                      return onEngineThread([failed, error]() -> Answer { return failed(error); });
                                  }
                                  return onEngineThread(work);
                              });
}

template <typename Answer, typename Finish>
QFuture<Answer> ParakeetTranscribeService::transcribeInto(const QUrl &fileURL, ParakeetModelVersion version,
                                                          Finish finish, Before before)
{
    // A recording still being completed is looked for in the task, once
    // `before` has waited for it.
    if (!before) {
        if (const std::optional<QString> missing = missingAudioFileName(fileURL))
            return QtFuture::makeReadyFuture<Answer>(
                finish(Transcription(std::unexpected(ServiceError{Kind::missingAudioFile, *missing}))));
    }
    // Answers what `before` answers, else what `then` makes, in the one task.
    auto guarded = [before](auto then) {
        return [before, then]() -> Answer {
            if (before) {
                if (std::optional<TranscriptionResult> early = before())
                    return Answer(*early);
            }
            return then();
        };
    };
    return whenFetched<Answer>(
        version, guarded([this, fileURL, version, finish] {
            if (const std::optional<QString> missing = missingAudioFileName(fileURL))
                return finish(Transcription(std::unexpected(ServiceError{Kind::missingAudioFile, *missing})));
            return finish(transcribeNow(fileURL, version));
        }),
        [guarded, finish](const ServiceError &error) {
            return guarded([finish, error] { return finish(Transcription(std::unexpected(error))); })();
        });
}

QFuture<ParakeetTranscribeService::Transcription> ParakeetTranscribeService::transcribe(const QUrl &fileURL,
                                                                                        ParakeetModelVersion version)
{
    return transcribeInto<Transcription>(fileURL, version, [](const Transcription &answer) { return answer; }, {});
}

QFuture<TranscriptionResult> ParakeetTranscribeService::transcribe(const QUrl &fileURL, ParakeetModelVersion version,
                                                                   Settle settle, Before before)
{
    return transcribeInto<TranscriptionResult>(fileURL, version, std::move(settle), std::move(before));
}

QFuture<ParakeetTranscribeService::Preparation> ParakeetTranscribeService::prepareManager(ParakeetModelVersion version,
                                                                                          bool unloadFirst)
{
    return whenFetched<Preparation>(
        version,
        [this, version, unloadFirst] {
            if (unloadFirst)
                unloadNow();
            return loadNow(version);
        },
        [this, unloadFirst](const ServiceError &error) -> Preparation {
            if (unloadFirst)
                unloadNow();
            return std::unexpected(error);
        });
}

QFuture<ModelDownloader::Result> ParakeetTranscribeService::fetchModel(ParakeetModelVersion version, bool force,
                                                                       ModelDownloader::Progress progress)
{
    const QString folder = cacheFolder(version);
    if (!force && presentModelFile(version))
        return QtFuture::makeReadyFuture<ModelDownloader::Result>(folder);

    return downloadInto(modelId(version), folder, std::move(progress));
}

QFuture<ModelDownloader::Result> ParakeetTranscribeService::downloadModel(ParakeetModelVersion version, bool force,
                                                                          ModelDownloader::Progress progress)
{
    // Two executors, so two steps: the download runs on this thread's event
    // loop (the network's); the check reads the whole file, on the engine's.
    return answerWhenFinished(
        fetchModel(version, force, std::move(progress)), this, [this, version](const ModelDownloader::Result &fetched) {
            return onEngineThread([this, version, fetched]() -> ModelDownloader::Result {
                if (fetched && !checkNow(version))
                    return std::unexpected(ModelDownloader::Error{ModelDownloader::Error::Kind::validationFailed, {}});
                return fetched;
            });
        });
}

QFuture<bool> ParakeetTranscribeService::checkModel(ParakeetModelVersion version)
{
    return onEngineThread([this, version] { return checkNow(version); });
}

QString ParakeetTranscribeService::cacheFolder(ParakeetModelVersion version) const
{
    if (modelsFolder().isEmpty())
        return {};
    return modelsFolder() + QStringLiteral("/parakeet/") + toRawValue(version);
}

std::optional<ModelDownloadSource> ParakeetTranscribeService::knownSource(ParakeetModelVersion version) const
{
    std::optional<ModelDownloadSource> source = ModelDownloadSource::find(modelId(version), sources());
    // A file whose digest comes from the hub is known once a verified download
    // recorded it; a file placed by hand has no record and is taken as it is.
    if (source && source->digestFromHub)
        return source->withRecordedDigest(cacheFolder(version));
    return source;
}

std::optional<QString> ParakeetTranscribeService::presentModelFile(ParakeetModelVersion version) const
{
    const QString folder = cacheFolder(version);
    if (folder.isEmpty())
        return std::nullopt;
    const std::optional<ModelDownloadSource> source = knownSource(version);
    if (!source)
        return GgmlModelFile::findInFolder(folder);
    const QFileInfo file(QDir(folder).filePath(source->fileName));
    if (!file.isFile() || file.size() != source->size)
        return std::nullopt;
    return file.filePath();
}

bool ParakeetTranscribeService::checkNow(ParakeetModelVersion version) const
{
    const std::optional<QString> path = presentModelFile(version);
    if (!path || !GgmlModelFile::check(*path, GgmlModelFile::Architecture::parakeet))
        return false;
    const std::optional<ModelDownloadSource> source = knownSource(version);
    if (!source)
        return true;
    QFile file(*path);
    QCryptographicHash hash(source->algorithm);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) && hash.result().toHex() == source->digest.toLower();
}

ParakeetTranscribeService::Preparation ParakeetTranscribeService::loadNow(ParakeetModelVersion version)
{
    if (holdsLoaded(toRawValue(version)))
        return {};

    const std::optional<QString> modelFile = presentModelFile(version);
    if (!modelFile) {
        return std::unexpected(ServiceError{
            Kind::recogniser, QStringLiteral("The Parakeet %1 model has not been downloaded.").arg(toRawValue(version))});
    }
    if (const auto checked = GgmlModelFile::check(*modelFile, GgmlModelFile::Architecture::parakeet); !checked)
        return std::unexpected(ServiceError{Kind::recogniser, checked.error().description()});

    parakeet_context_params contextParams = parakeet_context_default_params();
    contextParams.use_gpu = false;
    parakeet_context *manager = parakeet_init_from_file_with_params(QFile::encodeName(*modelFile).constData(),
                                                                    contextParams);
    if (!manager) {
        return std::unexpected(ServiceError{
            Kind::recogniser,
            QStringLiteral("The model file %1 could not be loaded.").arg(QFileInfo(*modelFile).fileName())});
    }

    keepLoaded(manager, parakeet_free, toRawValue(version));
    return {};
}

ParakeetTranscribeService::Transcription ParakeetTranscribeService::transcribeNow(const QUrl &fileURL,
                                                                                  ParakeetModelVersion version)
{
    // Another call may have replaced the model since this one was fetched for.
    if (Preparation prepared = loadNow(version); !prepared)
        return std::unexpected(prepared.error());

    const QString path = fileURL.toLocalFile();
    logger().debug(
        QStringLiteral("Starting transcription for %1 using %2").arg(QFileInfo(path).fileName(), toRawValue(version)));

    const auto samples = WavFile::readSpeechSamples(path);
    if (!samples)
        return std::unexpected(ServiceError{Kind::recogniser, samples.error().description()});

    QElapsedTimer clock;
    clock.start();
    QByteArray text;
    double probabilitySum = 0.0;
    int tokens = 0;
    // Without samples the recogniser would decode the previous call's audio,
    // which it keeps; an empty recording simply has no text.
    if (!samples->empty()) {
        parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
        params.no_context = true;
        if (threadCount() > 0)
            params.n_threads = threadCount();
        parakeet_context *manager = loaded<parakeet_context>();
        const int status = parakeet_full(manager, params, samples->data(), int(samples->size()));
        if (status != 0) {
            return std::unexpected(ServiceError{
                Kind::recogniser, QStringLiteral("Parakeet recognition failed with error %1.").arg(status)});
        }
        for (int s = 0; s < parakeet_full_n_segments(manager); ++s) {
            text += parakeet_full_get_segment_text(manager, s);
            for (int t = 0; t < parakeet_full_n_tokens(manager, s); ++t) {
                probabilitySum += parakeet_full_get_token_p(manager, s, t);
                ++tokens;
            }
        }
    }

    TranscriptionResult result;
    result.text = QString::fromUtf8(text);
    result.confidence = tokens > 0 ? float(qBound(0.0, probabilitySum / tokens, 1.0)) : 0.0f;
    result.duration = double(samples->size()) / WavFile::speechSampleRate;
    result.processingTime = double(clock.nsecsElapsed()) / 1e9;
    result.sourceURL = fileURL;
    result.success = true;
    logger().debug(QStringLiteral("Finished transcription (duration: %1s, confidence: %2)")
                       .arg(result.duration, 0, 'f', 6)
                       .arg(result.confidence, 0, 'f', 6));
    return result;
}
