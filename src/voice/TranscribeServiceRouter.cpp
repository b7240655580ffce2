#include "voice/TranscribeServiceRouter.h"

#include "voice/OnDeviceTranscribeService.h"
#include "voice/ParakeetTranscribeService.h"
#include "voice/TranscribeModelsViewModel.h"
#include "voice/VoiceSettings.h"
#include "voice/WhisperTranscribeService.h"

#include <QFileInfo>
#include <QLocale>

namespace {

// An engine's answer as the caller gets it: a result with its text passed
// through the caller's pass, an engine error as the router's failed result
// after its log line.
template <typename Expected>
TranscriptionResult settle(const Expected &answer, const SystemLog &log, const char *engineLine,
                           const TranscribeServing::TextPass &pass)
{
    if (answer) {
        TranscriptionResult result = *answer;
        if (result.success && pass)
            result.text = pass(result.text);
        return result;
    }
    const QString description = answer.error().description();
    log.error(QString::fromLatin1(engineLine).arg(description));
    return TranscriptionResult::failure(description);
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

QFuture<TranscriptionResult> TranscribeServiceRouter::transcribe(const QUrl &fileURL, TextPass pass)
{
    if (!m_models) {
        m_logger.error(noModelConfiguredText);
        return QtFuture::makeReadyFuture(failure(noModelConfiguredText));
    }
    const std::optional<TranscribeModel> model = resolveConfiguredModel();
    if (!model) {
        m_logger.error(noModelInstalledText);
        return QtFuture::makeReadyFuture(failure(noModelInstalledText));
    }
    m_logger.debug(
        QStringLiteral("Routing transcription for %1 using model %2").arg(QFileInfo(fileURL.path()).fileName(), model->id));

    // Settled on the engine's thread in the transcription's own task.
    const SystemLog *log = &m_logger;
    switch (model->type.kind) {
    case TranscribeModelType::Kind::parakeet:
        return m_parakeet->transcribe(fileURL, model->type.version,
                                      [log, pass](const ParakeetTranscribeService::Transcription &answer) {
                                          return settle(answer, *log, "Parakeet transcription failed: %1", pass);
                                      });
    case TranscribeModelType::Kind::whisper:
        return m_whisper->transcribeFile(fileURL, model->type.variant, model->modelFolderName,
                                         TranscribeModelsViewModel::whisperLanguage(model->selectedLanguage),
                                         [log, pass](const WhisperTranscribeService::Transcription &answer) {
                                             return settle(answer, *log, "Whisper transcription failed: %1", pass);
                                         });
    case TranscribeModelType::Kind::appleIntelligence:
        break;
    }
    const QString locale = m_settings ? m_settings->appleIntelligenceLocale() : QLocale::system().name();
    return m_onDevice->transcribe(fileURL, locale, [log, pass](const OnDeviceTranscribeService::Transcription &answer) {
        return settle(answer, *log, "Apple Intelligence transcription failed: %1", pass);
    });
}
