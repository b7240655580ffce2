#include "voice/TranscribeEngineShell.h"

#include "model/WhenFinished.h"

#include <QFileInfo>

#include <cstdlib>

namespace {

// The recogniser computes on OpenMP's threads, which by default spin for a while
// after every piece of work before they sleep: thousands of times per recording,
// each time milliseconds on every processor the recogniser uses, so that the
// window's thread waited behind threads doing nothing. On a busy machine the
// spinning threads also took the processors from the one they waited for, and a
// transcription took many times as long. Asked to wait passively, they sleep at
// once. The runtime reads this once, in a constructor of its own that runs after
// this one (it is linked in for that). Whoever set it themselves keeps their choice.
__attribute__((constructor(101))) void letRecogniserThreadsSleepWhenIdle()
{
    ::setenv("OMP_WAIT_POLICY", "passive", 0);
}

} // namespace

TranscribeEngineShell::TranscribeEngineShell(const QString &category, QString modelsFolder,
                                             QList<ModelDownloadSource> sources, QObject *parent)
    : QObject(parent)
    , m_logger(category)
    , m_modelsFolder(std::move(modelsFolder))
    , m_sources(std::move(sources))
{
    m_executor.setMaxThreadCount(1);
    m_executor.setExpiryTimeout(-1);
    SystemLog::routeRecogniserLogs();
}

TranscribeEngineShell::~TranscribeEngineShell()
{
    m_executor.waitForDone();
}

QFuture<void> TranscribeEngineShell::clearCache()
{
    return onEngineThread([this] { unloadNow(); });
}

void TranscribeEngineShell::stopWork()
{
    m_stopping = true;
    m_executor.waitForDone();
    m_stopping = false;
}

QFuture<ModelDownloader::Result> TranscribeEngineShell::downloadInto(const QString &modelID, const QString &folder,
                                                                     ModelDownloader::Progress progress)
{
    const std::optional<ModelDownloadSource> source = ModelDownloadSource::find(modelID, m_sources);
    if (!source) {
        return QtFuture::makeReadyFuture<ModelDownloader::Result>(
            std::unexpected(ModelDownloader::Error{ModelDownloader::Error::Kind::notManaged, {}}));
    }
    return answerWhenFinished(
        m_downloader.download(*source, ModelDownloadSource::hubBaseURL(), folder, std::move(progress)), this,
        [folder](const ModelDownloader::Result &result) -> ModelDownloader::Result {
            if (!result)
                return result;
            return folder;
        });
}

std::optional<QString> TranscribeEngineShell::missingAudioFileName(const QUrl &fileURL)
{
    if (QFileInfo::exists(fileURL.toLocalFile()))
        return std::nullopt;
    return QFileInfo(fileURL.path()).fileName();
}

void TranscribeEngineShell::unloadNow()
{
    m_loaded.reset();
    setLoadedName(std::nullopt);
}

std::optional<QString> TranscribeEngineShell::loadedName() const
{
    QMutexLocker locker(&m_loadedNameLock);
    return m_loadedName;
}

void TranscribeEngineShell::setLoadedName(const std::optional<QString> &name)
{
    QMutexLocker locker(&m_loadedNameLock);
    m_loadedName = name;
}
