// Keeping a model loaded: the engines hold the model in use in memory so that
// a recording is transcribed without loading it first. One model is kept at a
// time; preloading another unloads the one kept before, on its own engine's
// thread, and each step says on the console how it went.
#include "voice/TranscribeModelsViewModel.h"

#include "model/ConsoleLine.h"
#include "model/WhenFinished.h"
#include "voice/ParakeetTranscribeService.h"
#include "voice/WhisperTranscribeService.h"

namespace {

using Kind = TranscribeModel::DownloadState::Kind;

} // namespace

QFuture<void> TranscribeModelsViewModel::preloadModel(const TranscribeModel &given)
{
    const TranscribeModel model = this->model(given.id).value_or(given);
    if (isManaged(model) && model.downloadState.kind != Kind::ready) {
        printConsoleLine(QStringLiteral("Model not downloaded yet. Please download the model first."));
        return readyVoid();
    }
    // The model kept now goes first. On the same engine the unload and the
    // load are one task there; on another engine the load waits for it.
    std::optional<TranscribeModel> previous;
    if (m_currentlyLoadedModelId && *m_currentlyLoadedModelId != model.id) {
        previous = this->model(*m_currentlyLoadedModelId);
        if (previous)
            printConsoleLine(QStringLiteral("Unloading previously loaded model: ") + previous->displayName);
        m_currentlyLoadedModelId.reset();
    }
    const bool unloadHere = previous && previous->type.kind == model.type.kind;
    const std::optional<TranscribeModelType::Kind> unloadElsewhere = previous && !unloadHere
        ? std::optional(previous->type.kind)
        : std::nullopt;
    setPreloading(true);
    if (model.type.kind == TranscribeModelType::Kind::whisper && !model.modelFolderName) {
        printConsoleLine(QStringLiteral("Whisper model folder not found. Please download the model first."));
        setPreloading(false);
        return previous ? unloadModel(*previous) : readyVoid();
    }
    const QString id = model.id;
    const TranscribeModelType::Kind kind = model.type.kind;
    // The unload's line, then the load's, as each engine's work ends.
    const auto finish = [this, id, kind, unloadHere](const std::optional<QString> &failure) {
        if (unloadHere)
            printUnloaded(kind);
        const QString engine = kind == TranscribeModelType::Kind::parakeet ? QStringLiteral("Parakeet")
                                                                           : QStringLiteral("Whisper");
        if (kind == TranscribeModelType::Kind::appleIntelligence) {
            m_currentlyLoadedModelId = id;
            printConsoleLine(QStringLiteral("Apple Intelligence doesn't require preloading"));
        } else if (!failure) {
            m_currentlyLoadedModelId = id;
            printConsoleLine(engine + QStringLiteral(" model preloaded successfully"));
        } else {
            printConsoleLine(QStringLiteral("Failed to preload ") + engine + QStringLiteral(" model: ") + *failure);
        }
        setPreloading(false);
    };
    const auto load = [this, model, unloadHere, finish]() -> QFuture<void> {
        switch (model.type.kind) {
        case TranscribeModelType::Kind::parakeet:
            return whenFinished(m_parakeet->prepareManager(model.type.version, unloadHere), this,
                                [finish](const ParakeetTranscribeService::Preparation &prepared) {
                                    finish(prepared ? std::nullopt : std::optional(prepared.error().description()));
                                });
        case TranscribeModelType::Kind::whisper:
            return whenFinished(m_whisper->loadModel(model.type.variant, model.modelFolderName, unloadHere), this,
                                [finish](const WhisperTranscribeService::Loading &loaded) {
                                    finish(loaded ? std::nullopt : std::optional(loaded.error().description()));
                                });
        case TranscribeModelType::Kind::appleIntelligence:
            break;
        }
        finish(std::nullopt);
        return readyVoid();
    };
    if (!unloadElsewhere)
        return load();
    // Two executors, so two steps: the other engine unloads on its thread, and
    // only its end may queue the load on this one's.
    return answerWhenFinished(unloadEngine(*unloadElsewhere), this, [unloaded = *unloadElsewhere, load] {
        printUnloaded(unloaded);
        return load();
    });
}

QFuture<void> TranscribeModelsViewModel::preloadDefaultModel()
{
    if (const std::optional<TranscribeModel> model = this->model(m_defaultModelId))
        return preloadModel(*model);
    return readyVoid();
}

QFuture<void> TranscribeModelsViewModel::unloadModel(const TranscribeModel &model)
{
    const TranscribeModelType::Kind kind = model.type.kind;
    if (kind == TranscribeModelType::Kind::appleIntelligence) {
        printUnloaded(kind);
        return readyVoid();
    }
    return whenFinished(unloadEngine(kind), this, [kind] { printUnloaded(kind); });
}

QFuture<void> TranscribeModelsViewModel::unloadEngine(TranscribeModelType::Kind kind)
{
    switch (kind) {
    case TranscribeModelType::Kind::parakeet:
        return m_parakeet->clearCache();
    case TranscribeModelType::Kind::whisper:
        return m_whisper->clearCache();
    case TranscribeModelType::Kind::appleIntelligence:
        break;
    }
    return readyVoid();
}

void TranscribeModelsViewModel::printUnloaded(TranscribeModelType::Kind kind)
{
    switch (kind) {
    case TranscribeModelType::Kind::parakeet:
        printConsoleLine(QStringLiteral("Parakeet model unloaded"));
        return;
    case TranscribeModelType::Kind::whisper:
        printConsoleLine(QStringLiteral("Whisper model unloaded"));
        return;
    case TranscribeModelType::Kind::appleIntelligence:
        printConsoleLine(QStringLiteral("Apple Intelligence doesn't require unloading"));
        return;
    }
}
