#include "voice/TranscribeEngineShell.h"

#include <QFileInfo>

#include <cstdint>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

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

// The kernel's sched_attr, which this C library does not declare, and whose
// header clashes with its own.
struct SchedulingAttributes {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime; // the slice, for the ordinary policies
    std::uint64_t deadline;
    std::uint64_t period;
    std::uint32_t utilisationMin;
    std::uint32_t utilisationMax;
};

} // namespace

void TranscribeEngineShell::giveWayToTheWindow()
{
    // A recogniser keeps every processor it is given busy for the whole
    // transcription. The kernel picks among the threads that want a processor
    // by deadline, and lets a thread that wakes take it at once only from one
    // that asked for a longer slice: at the default slice, the window's thread,
    // waking every few milliseconds to turn its event loop, waited behind each
    // recogniser thread queued on its processor in turn, for tens of
    // milliseconds. Asking for a long slice leaves the recogniser its share of
    // the processors and the window its turns. The threads the recogniser
    // starts from this one (OpenMP's, its own) inherit it. Kernels without
    // slices of choice ignore the request.
    thread_local bool asked = false;
    if (std::exchange(asked, true))
        return;
    SchedulingAttributes attributes = {};
    if (::syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0) != 0)
        return;
    // Policy and niceness stay as they are.
    attributes.size = sizeof attributes;
    attributes.flags = 0;
    attributes.runtime = std::uint64_t(std::chrono::nanoseconds(recogniserSlice).count());
    (void)::syscall(SYS_sched_setattr, 0, &attributes, 0);
}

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
    return m_downloader.download(*source, ModelDownloadSource::hubBaseURL(), folder, std::move(progress));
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
