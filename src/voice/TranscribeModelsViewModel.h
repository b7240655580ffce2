#pragma once

#include "model/LanguageOption.h"
#include "model/SettingsWriter.h"
#include "model/TranscribeModel.h"
#include "voice/ModelDownloader.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class ParakeetTranscribeService;
class VoiceSettings;
class WhisperTranscribeService;

// The speech-model manager: the built-in catalogue as a live list in which every
// model carries its download state, folder and language; the default model; and
// the downloads, removals and preloads of the Whisper and Parakeet models. The
// state of every downloadable model survives restarts in QSettings
// ("transcribeModelStateCache"), the default in "defaultTranscribeModelID".
// Lives on the GUI thread; the engines do their work on their own threads.
class TranscribeModelsViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<TranscribeModel> models READ models NOTIFY modelsChanged)
    Q_PROPERTY(QString defaultModelId READ defaultModelId NOTIFY defaultModelIdChanged)
    Q_PROPERTY(bool isPreloading READ isPreloading NOTIFY isPreloadingChanged)
    Q_PROPERTY(QString activeErrorMessage READ activeErrorMessage NOTIFY activeErrorChanged)

public:
    // A failure to show the user; every error raised is a new one, also with the
    // same text.
    struct ModelError {
        QUuid id = QUuid::createUuid();
        QString message;
    };

    struct DownloadProgress {
        qint64 received = 0;
        qint64 total = 0; // 0 while unknown
    };

    // The engines the manager downloads into and loads with; unset ones are the
    // process-wide engines.
    struct Engines {
        WhisperTranscribeService *whisper = nullptr;
        ParakeetTranscribeService *parakeet = nullptr;
    };

    static inline const QString defaultModelKey = QStringLiteral("defaultTranscribeModelID");
    static inline const QString stateCacheKey = QStringLiteral("transcribeModelStateCache");
    // The default when nothing usable is stored: the one Parakeet model that can
    // be downloaded here.
    static inline const QString fallbackModelId = QStringLiteral("parakeet-v3");

    explicit TranscribeModelsViewModel(VoiceSettings *settings, QObject *parent = nullptr);
    TranscribeModelsViewModel(VoiceSettings *settings, Engines engines, QObject *parent = nullptr);

    QList<TranscribeModel> models() const { return m_models; }
    std::optional<TranscribeModel> model(const QString &id) const;
    QString defaultModelId() const { return m_defaultModelId; }
    // The model a recording is transcribed with now: the default when it is on
    // this machine, else the first one that is; none when no model is.
    std::optional<TranscribeModel> modelInUse() const;
    bool isPreloading() const { return m_isPreloading; }
    std::optional<ModelError> activeError() const { return m_activeError; }
    QString activeErrorMessage() const { return m_activeError ? m_activeError->message : QString(); }
    // The settings page calls this when its alert closes.
    void clearActiveError();
    std::optional<QString> currentlyLoadedModelId() const { return m_currentlyLoadedModelId; }
    // Bytes of the running download of a model; absent while none runs.
    std::optional<DownloadProgress> downloadProgress(const QString &modelId) const;

    // The languages a model can be told to transcribe, "auto" first. A Whisper
    // model is offered only the languages its recogniser knows.
    static QList<LanguageOption> languages(const QString &modelId);
    // The language handed to the Whisper engine: a known code or "auto" as it
    // is; an empty or unknown code becomes "auto" (one console line); none stays none.
    static std::optional<QString> whisperLanguage(const std::optional<QString> &selected);

    // Whether the model's file can be fetched by the application.
    bool supportsManagedDownload(const TranscribeModel &model) const;

    void setDefaultModel(const TranscribeModel &model);
    // The outcome is the model's new state and activeError; the future ends then.
    QFuture<void> downloadModel(const TranscribeModel &model, bool force = false);
    // Stops a running download of the model; it goes back to missing, no alert.
    void cancelDownload(const QString &modelId);
    void deleteModel(const TranscribeModel &model);
    // "auto" asks the engine to detect the language; none clears the choice.
    void setModelLanguage(const std::optional<QString> &language, const QString &modelId);
    QFuture<void> preloadModel(const TranscribeModel &model);
    QFuture<void> preloadDefaultModel();
    QFuture<void> unloadModel(const TranscribeModel &model);

    QString describeDownloadError(const ModelDownloader::Error &error) const;
    // The default on this platform: a stored id that names a model which can be
    // obtained here (a managed download, or a model already on disk) is kept;
    // anything else resolves to the fallback model.
    static QString resolveDefaultModelId(const std::optional<QString> &stored, const QList<TranscribeModel> &models,
                                         const QList<ModelDownloadSource> &sources = ModelDownloadSource::table());

    // Decides whether a failed transfer failed because the machine is offline.
    // The default asks the system's network information, where a backend exists.
    void setOfflineCheck(std::function<bool()> check) { m_offlineCheck = std::move(check); }

    WhisperTranscribeService &whisperEngine() const { return *m_whisper; }
    ParakeetTranscribeService &parakeetEngine() const { return *m_parakeet; }

signals:
    void modelsChanged();
    // One model's state, folder or language changed (modelsChanged follows).
    void modelChanged(const QString &modelId);
    void defaultModelIdChanged();
    void isPreloadingChanged();
    void activeErrorChanged();
    void downloadProgressChanged(const QString &modelId, qint64 received, qint64 total);

private:
    struct PersistedModelState {
        QString status;
        std::optional<QString> message;
        std::optional<QString> modelFolderName;
        std::optional<QString> language;
    };

    static bool isManaged(const TranscribeModel &model);
    static PersistedModelState persistedState(const TranscribeModel &model);
    static std::optional<TranscribeModel::DownloadState> stateFromStatus(const QString &status,
                                                                         const std::optional<QString> &message);
    QHash<QString, PersistedModelState> loadPersistedModelStates() const;
    void persistModelStates();
    void restoreModels();

    qsizetype indexOf(const QString &modelId) const;
    // Every change of a listed model: `patch` changes a copy, and a change that
    // leaves the model as it was tells no one and records nothing.
    void changeModel(const QString &modelId, const std::function<void(TranscribeModel &)> &patch);
    void updateModelState(const TranscribeModel::DownloadState &state, const QString &modelId);
    void recordModelState(const QString &modelId);
    void raiseError(const QString &message);
    void setPreloading(bool preloading);
    void setProgress(const QString &modelId, qint64 received, qint64 total);
    void finishDownload(const QString &modelId, const ModelDownloader::Result &result, bool parakeet);
    // A future that has ended already: what an operation with nothing to wait for returns.
    static QFuture<void> readyVoid();
    // Clears the engine's kept model, once the calls queued before have run.
    QFuture<void> unloadEngine(TranscribeModelType::Kind kind);
    static void printUnloaded(TranscribeModelType::Kind kind);
    std::optional<QString> modelFolderFor(const TranscribeModel &model) const;
    std::optional<QString> removeFolder(const QString &folder) const; // the failure text
    bool isOffline() const;

    QPointer<VoiceSettings> m_settings;
    WhisperTranscribeService *m_whisper;
    ParakeetTranscribeService *m_parakeet;
    QList<TranscribeModel> m_models;
    QString m_defaultModelId;
    bool m_isPreloading = false;
    std::optional<ModelError> m_activeError;
    std::optional<QString> m_currentlyLoadedModelId;
    QHash<QString, PersistedModelState> m_cachedModelStates;
    SettingsWriter m_settingsWriter;
    QHash<QString, DownloadProgress> m_progress;
    std::function<bool()> m_offlineCheck;
};
