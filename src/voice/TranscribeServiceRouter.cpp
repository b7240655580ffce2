#include "voice/TranscribeServiceRouter.h"

#include "model/BackgroundWork.h"
#include "voice/OnDeviceTranscribeService.h"
#include "voice/ParakeetTranscribeService.h"
#include "voice/TranscribeModelsViewModel.h"
#include "voice/VoiceSettings.h"
#include "voice/WhisperTranscribeService.h"

#include <QFileInfo>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// An engine's answer as the caller gets it: its result, or an engine error as
// the router's failed result after its log line.
template <typename Expected>
TranscriptionResult settle(const Expected &answer, const SystemLog &log, const char *engineLine)
{
    if (answer)
        return *answer;
    const QString description = answer.error().description();
    log.error(QString::fromLatin1(engineLine).arg(description));
    return TranscriptionResult::failure(description);
}

// An answer that needs no engine, with the caller's steps around it: in one
// task of its own when there are steps, which may wait for the recording. A
// recording the steps answer for (one too short) is no failure to log.
template <typename Answer>
QFuture<TranscriptionResult> answerWithoutEngine(Answer answer, const TranscribeServing::Steps &steps)
{
    if (!steps.before && !steps.after)
        return QtFuture::makeReadyFuture(answer());
    return QtConcurrent::run(BackgroundWork::pool(), [answer, steps] {
        if (std::optional<TranscriptionResult> early = steps.answerFirst())
            return *early;
        return steps.finish(answer());
    });
}

} // namespace

TranscribeServiceRouter &TranscribeServiceRouter::shared()
{
    // Lives until the process ends, like the engines it calls.
    static auto *instance = new TranscribeServiceRouter();
    return *instance;
}

TranscribeServiceRouter::TranscribeServiceRouter(QObject *parent)
    : TranscribeServiceRouter(Engines{}, parent)
{
}

TranscribeServiceRouter::TranscribeServiceRouter(Engines engines, QObject *parent)
    : QObject(parent)
    , m_whisper(engines.whisper ? engines.whisper : &WhisperTranscribeService::shared())
    , m_parakeet(engines.parakeet ? engines.parakeet : &ParakeetTranscribeService::shared())
    , m_onDevice(engines.onDevice ? engines.onDevice : &OnDeviceTranscribeService::shared())
{
}

void TranscribeServiceRouter::setTranscribeModelsViewModel(TranscribeModelsViewModel *models)
{
    m_models = models;
}

void TranscribeServiceRouter::setSystemSettingViewModel(VoiceSettings *settings)
{
    m_settings = settings;
}

void TranscribeServiceRouter::stopWork()
{
    m_whisper->stopWork();
    m_parakeet->stopWork();
}

TranscriptionResult TranscribeServiceRouter::failure(const QString &text)
{
    return TranscriptionResult::failure(text);
}

std::optional<TranscribeModel> TranscribeServiceRouter::resolveConfiguredModel() const
{
    return m_models ? m_models->modelInUse() : std::nullopt;
}

QFuture<TranscriptionResult> TranscribeServiceRouter::transcribe(const QUrl &fileURL, Steps steps)
{
    const std::optional<TranscribeModel> model = resolveConfiguredModel();
    if (!model) {
        const QString text = m_models ? noModelInstalledText : noModelConfiguredText;
        return answerWithoutEngine(
            [log = m_logger, text] {
                log.error(text);
                return failure(text);
            },
            steps);
    }
    m_logger.debug(
        QStringLiteral("Routing transcription for %1 using model %2").arg(QFileInfo(fileURL.path()).fileName(), model->id));

    // The caller's steps and the engine's work are one task on the engine's
    // thread, settled there.
    const SystemLog *log = &m_logger;
    const auto before = [steps] { return steps.answerFirst(); };
    switch (model->type.kind) {
    case TranscribeModelType::Kind::parakeet:
        return m_parakeet->transcribe(
            fileURL, model->type.version,
            [log, steps](const ParakeetTranscribeService::Transcription &answer) {
                return steps.finish(settle(answer, *log, "Parakeet transcription failed: %1"));
            },
            before);
    case TranscribeModelType::Kind::whisper:
        return m_whisper->transcribeFile(
            fileURL, model->type.variant, model->modelFolderName,
            TranscribeModelsViewModel::whisperLanguage(model->selectedLanguage),
            [log, steps](const WhisperTranscribeService::Transcription &answer) {
                return steps.finish(settle(answer, *log, "Whisper transcription failed: %1"));
            },
            before);
    case TranscribeModelType::Kind::appleIntelligence:
        break;
    }
    // The system's analyser answers at once, on this thread.
    const QString locale = m_settings ? m_settings->appleIntelligenceLocale() : QLocale::system().name();
    const OnDeviceTranscribeService::Transcription answer = m_onDevice->transcribe(fileURL, locale).result();
    return answerWithoutEngine(
        [log = m_logger, answer] { return settle(answer, log, "Apple Intelligence transcription failed: %1"); }, steps);
}
