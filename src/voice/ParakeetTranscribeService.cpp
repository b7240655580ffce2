#include "voice/ParakeetTranscribeService.h"

#include "voice/GgmlModelFile.h"
#include "voice/WavFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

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
    : QObject(parent)
    , m_modelsFolder(std::move(modelsFolder))
    , m_sources(std::move(sources))
{
    m_executor.setMaxThreadCount(1);
    m_executor.setExpiryTimeout(-1);
    SystemLog::routeRecogniserLogs();
}

ParakeetTranscribeService::~ParakeetTranscribeService()
{
    m_executor.waitForDone();
    if (m_cachedManager)
        parakeet_free(m_cachedManager);
}

QFuture<ParakeetTranscribeService::Transcription> ParakeetTranscribeService::transcribe(const QUrl &fileURL,
                                                                                        ParakeetModelVersion version)
{
    if (!QFileInfo::exists(fileURL.toLocalFile())) {
        return QtFuture::makeReadyFuture<Transcription>(
            std::unexpected(ServiceError{Kind::missingAudioFile, QFileInfo(fileURL.path()).fileName()}));
    }
    const auto run = [this, fileURL, version] { return transcribeNow(fileURL, version); };
    if (readyVersion() == version || presentModelFile(version))
        return QtConcurrent::run(&m_executor, run);
    return fetchModel(version).then(&m_executor, [this, run](const ModelDownloader::Result &fetched) -> Transcription {
        if (!fetched)
            return std::unexpected(ServiceError{Kind::recogniser, fetched.error().description()});
        return run();
    });
}

QFuture<ParakeetTranscribeService::Preparation> ParakeetTranscribeService::prepareManager(ParakeetModelVersion version)
{
    const auto load = [this, version] { return loadNow(version); };
    if (readyVersion() == version || presentModelFile(version))
        return QtConcurrent::run(&m_executor, load);
    return fetchModel(version).then(&m_executor, [load](const ModelDownloader::Result &fetched) -> Preparation {
        if (!fetched)
            return std::unexpected(ServiceError{Kind::recogniser, fetched.error().description()});
        return load();
    });
}

QFuture<void> ParakeetTranscribeService::clearCache()
{
    return QtConcurrent::run(&m_executor, [this] { clearNow(); });
}

QFuture<ModelDownloader::Result> ParakeetTranscribeService::fetchModel(ParakeetModelVersion version, bool force,
                                                                       ModelDownloader::Progress progress)
{
    const QString folder = cacheFolder(version);
    if (!force && presentModelFile(version))
        return QtFuture::makeReadyFuture<ModelDownloader::Result>(folder);

    const std::optional<ModelDownloadSource> source = ModelDownloadSource::find(modelId(version), m_sources);
    if (!source) {
        return QtFuture::makeReadyFuture<ModelDownloader::Result>(
            std::unexpected(ModelDownloader::Error{ModelDownloader::Error::Kind::notManaged, {}}));
    }
    return m_downloader.download(*source, ModelDownloadSource::hubBaseURL(), folder, std::move(progress))
        .then([folder](const ModelDownloader::Result &result) -> ModelDownloader::Result {
            if (!result)
                return result;
            return folder;
        });
}

QFuture<bool> ParakeetTranscribeService::checkModel(ParakeetModelVersion version)
{
    return QtConcurrent::run(&m_executor, [this, version] { return checkNow(version); });
}

QString ParakeetTranscribeService::cacheFolder(ParakeetModelVersion version) const
{
    if (m_modelsFolder.isEmpty())
        return {};
    return m_modelsFolder + QStringLiteral("/parakeet/") + toRawValue(version);
}

std::optional<ModelDownloadSource> ParakeetTranscribeService::knownSource(ParakeetModelVersion version) const
{
    std::optional<ModelDownloadSource> source = ModelDownloadSource::find(modelId(version), m_sources);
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

std::optional<ParakeetModelVersion> ParakeetTranscribeService::readyVersion() const
{
    QMutexLocker locker(&m_readyLock);
    return m_readyVersion;
}

ParakeetTranscribeService::Preparation ParakeetTranscribeService::loadNow(ParakeetModelVersion version)
{
    if (m_cachedManager && m_cachedVersion == version)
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

    // The replaced model is freed: every use of it runs on this same thread.
    if (m_cachedManager)
        parakeet_free(m_cachedManager);
    m_cachedManager = manager;
    m_cachedVersion = version;
    QMutexLocker locker(&m_readyLock);
    m_readyVersion = version;
    return {};
}

ParakeetTranscribeService::Transcription ParakeetTranscribeService::transcribeNow(const QUrl &fileURL,
                                                                                  ParakeetModelVersion version)
{
    // Another call may have replaced the model since this one was fetched for.
    if (Preparation prepared = loadNow(version); !prepared)
        return std::unexpected(prepared.error());

    const QString path = fileURL.toLocalFile();
    m_logger.debug(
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
        if (m_threadCount > 0)
            params.n_threads = m_threadCount;
        const int status = parakeet_full(m_cachedManager, params, samples->data(), int(samples->size()));
        if (status != 0) {
            return std::unexpected(ServiceError{
                Kind::recogniser, QStringLiteral("Parakeet recognition failed with error %1.").arg(status)});
        }
        for (int s = 0; s < parakeet_full_n_segments(m_cachedManager); ++s) {
            text += parakeet_full_get_segment_text(m_cachedManager, s);
            for (int t = 0; t < parakeet_full_n_tokens(m_cachedManager, s); ++t) {
                probabilitySum += parakeet_full_get_token_p(m_cachedManager, s, t);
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
    m_logger.debug(QStringLiteral("Finished transcription (duration: %1s, confidence: %2)")
                       .arg(result.duration, 0, 'f', 6)
                       .arg(result.confidence, 0, 'f', 6));
    return result;
}

void ParakeetTranscribeService::clearNow()
{
    if (m_cachedManager)
        parakeet_free(m_cachedManager);
    m_cachedManager = nullptr;
    m_cachedVersion.reset();
    QMutexLocker locker(&m_readyLock);
    m_readyVersion.reset();
}
