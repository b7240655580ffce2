#include "voice/TranscribeModelsViewModel.h"

#include "model/ConsoleLine.h"
#include "model/WhenFinished.h"
#include "voice/GgmlModelFile.h"
#include "voice/ParakeetTranscribeService.h"
#include "voice/VoiceSettings.h"
#include "voice/WhisperTranscribeService.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInformation>
#include <QPromise>
#include <QSettings>

#include <whisper.h>

namespace {

using Kind = TranscribeModel::DownloadState::Kind;
using ErrorKind = ModelDownloader::Error::Kind;

const QString notManagedText = QStringLiteral("This model does not support managed downloads inside the app.");
const QString validationStateText = QStringLiteral("Model validation failed.");
const QString validationAlertText = QStringLiteral("Downloaded assets could not be validated. Try again.");
const QString noFolderText = QStringLiteral("Model folder path not found. The model may not be downloaded.");

QString statusText(Kind kind)
{
    switch (kind) {
    case Kind::missing:
        return QStringLiteral("missing");
    case Kind::checking:
        return QStringLiteral("checking");
    case Kind::downloading:
        return QStringLiteral("downloading");
    case Kind::ready:
        return QStringLiteral("ready");
    case Kind::failed:
        return QStringLiteral("failed");
    case Kind::external:
        return QStringLiteral("external");
    }
    return QStringLiteral("missing");
}

bool isInside(const QString &path, const QString &root)
{
    return !root.isEmpty() && path.startsWith(root + QLatin1Char('/'));
}

} // namespace

QFuture<void> TranscribeModelsViewModel::readyVoid()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

TranscribeModelsViewModel::TranscribeModelsViewModel(VoiceSettings *settings, QObject *parent)
    : TranscribeModelsViewModel(settings, Engines{}, parent)
{
}

TranscribeModelsViewModel::TranscribeModelsViewModel(VoiceSettings *settings, Engines engines, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_whisper(engines.whisper ? engines.whisper : &WhisperTranscribeService::shared())
    , m_parakeet(engines.parakeet ? engines.parakeet : &ParakeetTranscribeService::shared())
{
    m_cachedModelStates = loadPersistedModelStates();
    restoreModels();
    const QString stored = QSettings().value(defaultModelKey).toString();
    m_defaultModelId = resolveDefaultModelId(stored.isEmpty() ? std::nullopt : std::optional(stored), m_models,
                                             m_whisper->sources() + m_parakeet->sources());
}

// --- state cache ---------------------------------------------------------------

bool TranscribeModelsViewModel::isManaged(const TranscribeModel &model)
{
    return model.type.kind != TranscribeModelType::Kind::appleIntelligence;
}

TranscribeModelsViewModel::PersistedModelState TranscribeModelsViewModel::persistedState(const TranscribeModel &model)
{
    PersistedModelState state;
    state.status = statusText(model.downloadState.kind);
    if (model.downloadState.kind == Kind::failed)
        state.message = model.downloadState.message;
    state.modelFolderName = model.modelFolderName;
    state.language = model.selectedLanguage;
    return state;
}

std::optional<TranscribeModel::DownloadState>
TranscribeModelsViewModel::stateFromStatus(const QString &status, const std::optional<QString> &message)
{
    if (status == QLatin1String("missing"))
        return TranscribeModel::DownloadState::missing();
    if (status == QLatin1String("ready"))
        return TranscribeModel::DownloadState::ready();
    if (status == QLatin1String("external"))
        return TranscribeModel::DownloadState::external();
    if (status == QLatin1String("failed"))
        return TranscribeModel::DownloadState::failed(message.value_or(QStringLiteral("Download failed.")));
    if (status == QLatin1String("downloading"))
        return TranscribeModel::DownloadState::downloading();
    if (status == QLatin1String("checking"))
        return TranscribeModel::DownloadState::checking();
    return std::nullopt;
}

QHash<QString, TranscribeModelsViewModel::PersistedModelState> TranscribeModelsViewModel::loadPersistedModelStates() const
{
    const QByteArray data = QSettings().value(stateCacheKey).toByteArray();
    if (data.isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return {};
    QHash<QString, PersistedModelState> states;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject())
            return {};
        const QJsonObject entry = it.value().toObject();
        const QJsonValue status = entry.value(QStringLiteral("status"));
        if (!status.isString() || !stateFromStatus(status.toString(), std::nullopt))
            return {};
        PersistedModelState state;
        state.status = status.toString();
        const auto optionalText = [&entry](const QString &key) -> std::optional<std::optional<QString>> {
            const QJsonValue value = entry.value(key);
            if (value.isUndefined())
                return std::optional<QString>();
            if (!value.isString())
                return std::nullopt; // a member of the wrong kind spoils the whole cache
            return std::optional<QString>(value.toString());
        };
        const auto message = optionalText(QStringLiteral("message"));
        const auto folder = optionalText(QStringLiteral("modelFolderName"));
        const auto language = optionalText(QStringLiteral("language"));
        if (!message || !folder || !language)
            return {};
        state.message = *message;
        state.modelFolderName = *folder;
        state.language = *language;
        states.insert(it.key(), state);
    }
    return states;
}

void TranscribeModelsViewModel::persistModelStates()
{
    QJsonObject object;
    for (auto it = m_cachedModelStates.begin(); it != m_cachedModelStates.end(); ++it) {
        QJsonObject entry{{QStringLiteral("status"), it->status}};
        if (it->message)
            entry.insert(QStringLiteral("message"), *it->message);
        if (it->modelFolderName)
            entry.insert(QStringLiteral("modelFolderName"), *it->modelFolderName);
        if (it->language)
            entry.insert(QStringLiteral("language"), *it->language);
        object.insert(it.key(), entry);
    }
    m_settingsWriter.setValue(stateCacheKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void TranscribeModelsViewModel::restoreModels()
{
    m_models = TranscribeModel::catalog();
    for (TranscribeModel &model : m_models) {
        if (!isManaged(model))
            continue;
        if (const auto entry = m_cachedModelStates.constFind(model.id); entry != m_cachedModelStates.constEnd()) {
            model.downloadState = *stateFromStatus(entry->status, entry->message);
            if (entry->modelFolderName)
                model.modelFolderName = entry->modelFolderName;
            model.selectedLanguage = entry->language;
        }
        const std::optional<QString> folder = modelFolderFor(model);
        // No download outlives the process that ran it: a model stored while one
        // ran starts over as not downloaded, and what the transfer left is removed.
        if (model.downloadState.kind == Kind::downloading || model.downloadState.kind == Kind::checking) {
            model.downloadState = TranscribeModel::DownloadState::missing();
            if (folder) {
                const QStringList parts = QDir(*folder).entryList({QStringLiteral("*.part")}, QDir::Files);
                for (const QString &part : parts)
                    QFile::remove(QDir(*folder).filePath(part));
            }
        }
        if (model.type.kind == TranscribeModelType::Kind::whisper && model.downloadState.kind == Kind::ready
            && (!model.modelFolderName || !QFileInfo(*model.modelFolderName).isDir()))
            model.downloadState = TranscribeModel::DownloadState::missing();
        // A Parakeet file placed by hand in the model's folder makes it usable.
        if (model.type.kind == TranscribeModelType::Kind::parakeet && model.downloadState.kind != Kind::ready && folder
            && GgmlModelFile::findInFolder(*folder))
            model.downloadState = TranscribeModel::DownloadState::ready();
    }
}

// --- queries -------------------------------------------------------------------

std::optional<TranscribeModel> TranscribeModelsViewModel::model(const QString &id) const
{
    const qsizetype index = indexOf(id);
    return index < 0 ? std::nullopt : std::optional(m_models.at(index));
}

std::optional<TranscribeModel> TranscribeModelsViewModel::modelInUse() const
{
    const auto onMachine = [](const TranscribeModel &model) {
        return model.type.kind != TranscribeModelType::Kind::appleIntelligence
            && model.downloadState.kind == TranscribeModel::DownloadState::Kind::ready;
    };
    for (const TranscribeModel &model : m_models) {
        if (model.id == m_defaultModelId && onMachine(model))
            return model;
    }
    // The default is not on this machine: a model that is takes its place, so
    // voice input works whenever any model has been downloaded.
    for (const TranscribeModel &model : m_models) {
        if (onMachine(model))
            return model;
    }
    return std::nullopt;
}

qsizetype TranscribeModelsViewModel::indexOf(const QString &modelId) const
{
    for (qsizetype i = 0; i < m_models.size(); ++i) {
        if (m_models.at(i).id == modelId)
            return i;
    }
    return -1;
}

void TranscribeModelsViewModel::clearActiveError()
{
    if (!m_activeError)
        return;
    m_activeError.reset();
    emit activeErrorChanged();
}

std::optional<TranscribeModelsViewModel::DownloadProgress>
TranscribeModelsViewModel::downloadProgress(const QString &modelId) const
{
    const auto it = m_progress.constFind(modelId);
    return it == m_progress.constEnd() ? std::nullopt : std::optional(*it);
}

QList<LanguageOption> TranscribeModelsViewModel::languages(const QString &modelId)
{
    QList<LanguageOption> options = LanguageUtils::languages(modelId);
    if (!modelId.startsWith(QLatin1String("whisper-")))
        return options;
    options.removeIf([](const LanguageOption &option) {
        return option.id != QLatin1String("auto") && whisper_lang_id(option.id.toUtf8().constData()) < 0;
    });
    return options;
}

std::optional<QString> TranscribeModelsViewModel::whisperLanguage(const std::optional<QString> &selected)
{
    if (!selected)
        return std::nullopt;
    if (*selected == QLatin1String("auto")
        || (!selected->isEmpty() && whisper_lang_id(selected->toUtf8().constData()) >= 0))
        return selected;
    printConsoleLine(
        QStringLiteral("Unknown transcription language \"%1\"; detecting the language instead").arg(*selected));
    return QStringLiteral("auto");
}

bool TranscribeModelsViewModel::supportsManagedDownload(const TranscribeModel &model) const
{
    if (!isManaged(model))
        return false;
    return ModelDownloadSource::find(model.id, m_whisper->sources() + m_parakeet->sources()).has_value();
}

QString TranscribeModelsViewModel::resolveDefaultModelId(const std::optional<QString> &stored,
                                                         const QList<TranscribeModel> &models,
                                                         const QList<ModelDownloadSource> &sources)
{
    const auto obtainable = [&sources](const TranscribeModel &model) {
        return model.type.kind != TranscribeModelType::Kind::appleIntelligence
            && (model.downloadState.kind == Kind::ready || ModelDownloadSource::find(model.id, sources));
    };
    if (stored && !stored->isEmpty()) {
        for (const TranscribeModel &model : models) {
            if (model.id == *stored && obtainable(model))
                return *stored;
        }
    }
    for (const TranscribeModel &model : models) {
        if (model.id == fallbackModelId)
            return fallbackModelId;
    }
    for (const TranscribeModel &model : models) {
        if (obtainable(model))
            return model.id;
    }
    return models.isEmpty() ? QString() : models.first().id;
}

// --- bookkeeping ---------------------------------------------------------------

void TranscribeModelsViewModel::changeModel(const QString &modelId, const std::function<void(TranscribeModel &)> &patch)
{
    const qsizetype index = indexOf(modelId);
    if (index < 0)
        return;
    TranscribeModel changed = m_models.at(index);
    patch(changed);
    if (changed == m_models.at(index))
        return;
    m_models[index] = changed;
    emit modelChanged(modelId);
    emit modelsChanged();
    recordModelState(modelId);
}

void TranscribeModelsViewModel::updateModelState(const TranscribeModel::DownloadState &state, const QString &modelId)
{
    changeModel(modelId, [&](TranscribeModel &model) { model.downloadState = state; });
}

void TranscribeModelsViewModel::recordModelState(const QString &modelId)
{
    const qsizetype index = indexOf(modelId);
    if (index < 0 || !isManaged(m_models.at(index)))
        return;
    m_cachedModelStates.insert(modelId, persistedState(m_models.at(index)));
    persistModelStates();
}

void TranscribeModelsViewModel::raiseError(const QString &message)
{
    m_activeError = ModelError{QUuid::createUuid(), message};
    emit activeErrorChanged();
}

void TranscribeModelsViewModel::setPreloading(bool preloading)
{
    if (m_isPreloading == preloading)
        return;
    m_isPreloading = preloading;
    emit isPreloadingChanged();
}

void TranscribeModelsViewModel::setProgress(const QString &modelId, qint64 received, qint64 total)
{
    m_progress.insert(modelId, {received, total});
    emit downloadProgressChanged(modelId, received, total);
}

std::optional<QString> TranscribeModelsViewModel::modelFolderFor(const TranscribeModel &model) const
{
    QString folder;
    if (model.type.kind == TranscribeModelType::Kind::whisper)
        folder = m_whisper->variantFolder(model.type.variant);
    else if (model.type.kind == TranscribeModelType::Kind::parakeet)
        folder = m_parakeet->cacheFolder(model.type.version);
    return folder.isEmpty() ? std::nullopt : std::optional(folder);
}

// --- operations ----------------------------------------------------------------

void TranscribeModelsViewModel::setDefaultModel(const TranscribeModel &model)
{
    if (model.id == m_defaultModelId)
        return;
    m_defaultModelId = model.id;
    m_settingsWriter.setValue(defaultModelKey, model.id);
    emit defaultModelIdChanged();
    if (m_settings && m_settings->preloadDefaultModel())
        preloadModel(model);
}

bool TranscribeModelsViewModel::isOffline() const
{
    if (m_offlineCheck)
        return m_offlineCheck();
    // Loaded when first asked rather than at start-up, where loading the
    // backend held up the first frame.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadDefaultBackend();
    const QNetworkInformation *information = QNetworkInformation::instance();
    return information && information->reachability() == QNetworkInformation::Reachability::Disconnected;
}

QString TranscribeModelsViewModel::describeDownloadError(const ModelDownloader::Error &error) const
{
    // A lookup or connection that failed while the system knows it has no
    // network is the machine being offline, not the hub being away.
    if ((error.kind == ErrorKind::hostNotFound || error.kind == ErrorKind::network) && isOffline())
        return ModelDownloader::Error{ErrorKind::offline, {}}.description();
    return error.description();
}

QFuture<void> TranscribeModelsViewModel::downloadModel(const TranscribeModel &given, bool force)
{
    const std::optional<TranscribeModel> current = model(given.id);
    if (!current || !supportsManagedDownload(*current)) {
        raiseError(notManagedText);
        return readyVoid();
    }
    const TranscribeModel model = *current;
    updateModelState(TranscribeModel::DownloadState::downloading(), model.id);
    setProgress(model.id, 0, 0);

    QPointer<TranscribeModelsViewModel> self(this);
    const QString id = model.id;
    auto progress = [self, id](qint64 received, qint64 total) {
        if (self)
            self->setProgress(id, received, total);
    };
    // One call per engine, coming home once: a Parakeet file is also checked
    // on its engine's thread before the answer.
    if (model.type.kind == TranscribeModelType::Kind::parakeet) {
        return whenFinished(m_parakeet->downloadModel(model.type.version, force, progress), this,
                            [this, id](const ModelDownloader::Result &result) { finishDownload(id, result, true); });
    }
    return whenFinished(m_whisper->downloadModel(model.type.variant, progress), this,
                        [this, id](const ModelDownloader::Result &result) { finishDownload(id, result, false); });
}

void TranscribeModelsViewModel::finishDownload(const QString &modelId, const ModelDownloader::Result &result,
                                               bool parakeet)
{
    m_progress.remove(modelId);
    if (result) {
        changeModel(modelId, [&](TranscribeModel &model) {
            if (!parakeet)
                model.modelFolderName = *result; // the variant's folder
            model.downloadState = TranscribeModel::DownloadState::ready();
        });
        return;
    }
    switch (result.error().kind) {
    case ErrorKind::cancelled:
        updateModelState(TranscribeModel::DownloadState::missing(), modelId);
        return;
    case ErrorKind::validationFailed:
        updateModelState(TranscribeModel::DownloadState::failed(validationStateText), modelId);
        raiseError(validationAlertText);
        return;
    default: {
        const QString message = describeDownloadError(result.error());
        updateModelState(TranscribeModel::DownloadState::failed(message), modelId);
        raiseError(message);
        return;
    }
    }
}

void TranscribeModelsViewModel::cancelDownload(const QString &modelId)
{
    const std::optional<TranscribeModel> current = model(modelId);
    if (!current || current->downloadState.kind != Kind::downloading)
        return;
    const std::optional<QString> folder = modelFolderFor(*current);
    if (!folder)
        return;
    if (current->type.kind == TranscribeModelType::Kind::parakeet)
        m_parakeet->downloader().cancel(*folder);
    else
        m_whisper->downloader().cancel(*folder);
}

std::optional<QString> TranscribeModelsViewModel::removeFolder(const QString &folder) const
{
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    // Only a folder inside the application's models folder is removed: a path
    // read back from the settings may point anywhere, also through a link.
    const QString root = QFileInfo(m_whisper->modelsFolder()).canonicalFilePath();
    const QString parakeetRoot = QFileInfo(m_parakeet->modelsFolder()).canonicalFilePath();
    const QString target = info.canonicalFilePath();
    if (info.isSymLink() || !info.isDir() || (!isInside(target, root) && !isInside(target, parakeetRoot)))
        return QStringLiteral("The folder %1 is not inside the application's models folder.")
            .arg(QDir::toNativeSeparators(folder));
    QDir dir(target);
    if (!dir.removeRecursively())
        return QStringLiteral("The folder %1 could not be removed.").arg(QDir::toNativeSeparators(folder));
    return std::nullopt;
}

void TranscribeModelsViewModel::deleteModel(const TranscribeModel &given)
{
    const std::optional<TranscribeModel> current = model(given.id);
    if (!current || !isManaged(*current)) {
        raiseError(notManagedText);
        return;
    }
    const TranscribeModel model = *current;
    const std::optional<QString> folder = model.type.kind == TranscribeModelType::Kind::whisper ? model.modelFolderName
                                                                                                : modelFolderFor(model);
    if (!folder) {
        changeModel(model.id, [](TranscribeModel &changed) {
            changed.downloadState = TranscribeModel::DownloadState::missing();
            changed.modelFolderName.reset();
        });
        raiseError(noFolderText);
        return;
    }
    if (const std::optional<QString> failure = removeFolder(*folder)) {
        // Nothing was removed as a whole, so the model stays as it was.
        raiseError(QStringLiteral("Failed to remove ") + model.displayName + QStringLiteral(". ") + *failure);
        return;
    }
    changeModel(model.id, [](TranscribeModel &changed) {
        changed.downloadState = TranscribeModel::DownloadState::missing();
        if (changed.type.kind == TranscribeModelType::Kind::whisper)
            changed.modelFolderName.reset();
    });
}

void TranscribeModelsViewModel::setModelLanguage(const std::optional<QString> &language, const QString &modelId)
{
    changeModel(modelId, [&](TranscribeModel &model) { model.selectedLanguage = language; });
}
