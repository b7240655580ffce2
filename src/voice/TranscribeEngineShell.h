#pragma once

#include "voice/ModelDownloader.h"
#include "voice/SystemLog.h"
#include "voice/TranscriptionResult.h"

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// What the Whisper and Parakeet engines share around their recognisers: the one
// thread that runs every recogniser call one at a time (a recogniser context is
// never used by two calls at once), the one recogniser kept loaded between
// calls, the models folder with its downloads, and the stop at quit. Each
// engine adds only what its recogniser does.
class TranscribeEngineShell : public QObject
{
public:
    ~TranscribeEngineShell() override;

    // Run first in a transcription's task, before the recording is looked
    // for: an answer given here stands for the engine's, which then does nothing.
    using Before = std::function<std::optional<TranscriptionResult>()>;

    // The scheduling slice the recogniser's threads ask for: longer than any
    // the kernel gives a thread by default, the window's among them.
    static constexpr std::chrono::milliseconds recogniserSlice{20};

    // Unloads the kept recogniser, once the calls queued before have run.
    QFuture<void> clearCache();

    ModelDownloader &downloader() { return m_downloader; }
    QString modelsFolder() const { return m_modelsFolder; }
    const QList<ModelDownloadSource> &sources() const { return m_sources; }

    // Threads the recogniser computes with; 0, the default, lets it choose.
    void setThreadCount(int threads) { m_threadCount = threads; }

    // Cuts the transcription under way short where its recogniser looks for a
    // stop (Whisper does, Parakeet cannot be interrupted), and waits until the
    // engine's thread has nothing left to do: at quit, the process's teardown
    // must not run under a recogniser still computing.
    void stopWork();

protected:
    // `category` names the engine in the system log.
    TranscribeEngineShell(const QString &category, QString modelsFolder, QList<ModelDownloadSource> sources,
                          QObject *parent);

    template <typename Work>
    auto onEngineThread(Work &&work)
    {
        return QtConcurrent::run(&m_executor, [work = std::forward<Work>(work)]() mutable {
            giveWayToTheWindow();
            return work();
        });
    }

    // Queued calls run the engine's own functions: an engine lets them finish
    // first thing in its destructor, while it is still whole.
    void finishQueuedWork() { m_executor.waitForDone(); }

    // Downloads the model listed under `modelID` into `folder` and answers the
    // folder.
    QFuture<ModelDownloader::Result> downloadInto(const QString &modelID, const QString &folder,
                                                  ModelDownloader::Progress progress);

    // The file name to report when the recording is not there, or none.
    static std::optional<QString> missingAudioFileName(const QUrl &fileURL);

    // The kept recogniser and the name it was loaded for; used only on the
    // engine's thread.
    template <typename Context>
    Context *loaded() const
    {
        return static_cast<Context *>(m_loaded.get());
    }
    bool holdsLoaded(const QString &name) const { return m_loaded && m_loadedName == name; }
    // Replaces the kept recogniser; the one replaced is freed, since every use
    // of it runs on this same thread.
    template <typename Context>
    void keepLoaded(Context *context, void (*release)(Context *), const QString &name)
    {
        // A shared pointer only because it carries its release function without
        // naming the recogniser's type here; nothing else ever holds it.
        m_loaded = std::shared_ptr<void>(context, release);
        setLoadedName(name);
    }
    // Runs on the engine's thread for clearCache.
    virtual void unloadNow();
    // What is loaded, for any thread: lets a caller skip preparing for a model
    // that is already kept.
    std::optional<QString> loadedName() const;

    int threadCount() const { return m_threadCount; }
    // Set while stopWork waits; a recogniser that can stop polls it.
    std::atomic<bool> &stopRequested() { return m_stopping; }
    const SystemLog &logger() const { return m_logger; }

private:
    // Run on the engine's thread before its work: see the definition.
    static void giveWayToTheWindow();
    void setLoadedName(const std::optional<QString> &name);

    std::shared_ptr<void> m_loaded;
    std::optional<QString> m_loadedName;
    mutable QMutex m_loadedNameLock;

    const SystemLog m_logger;
    std::atomic<int> m_threadCount = 0;
    std::atomic<bool> m_stopping = false;
    QString m_modelsFolder;
    QList<ModelDownloadSource> m_sources;
    ModelDownloader m_downloader;
    QThreadPool m_executor;
};
