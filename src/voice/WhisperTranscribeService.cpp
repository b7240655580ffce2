#include "voice/WhisperTranscribeService.h"

#include "voice/GgmlModelFile.h"
#include "voice/WavFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>

#include <whisper.h>

namespace {

using Kind = WhisperTranscribeService::ServiceError::Kind;

// What the recogniser reports during one transcription. Each call makes its own,
// so segments of one call can never reach another's result.
class SegmentCollector
{
public:
    struct Segment {
        QByteArray text;
        std::optional<QList<QByteArray>> words; // present when the segment carries word timings
    };

    void append(const QList<Segment> &batch)
    {
        QMutexLocker locker(&m_lock);
        m_segments.append(batch);
    }

    QList<Segment> segments() const
    {
        QMutexLocker locker(&m_lock);
        return m_segments;
    }

private:
    QList<Segment> m_segments;
    mutable QMutex m_lock;
};

void onNewSegments(whisper_context *context, whisper_state *state, int newCount, void *userData)
{
    const int total = whisper_full_n_segments_from_state(state);
    const whisper_token endOfText = whisper_token_eot(context);
    QList<SegmentCollector::Segment> batch;
    for (int i = total - newCount; i < total; ++i) {
        SegmentCollector::Segment segment;
        segment.text = whisper_full_get_segment_text_from_state(state, i);
        // The words of a segment are its text tokens; the special tokens (start,
        // language, timestamps) are not words.
        QList<QByteArray> words;
        for (int t = 0; t < whisper_full_n_tokens_from_state(state, i); ++t) {
            if (whisper_full_get_token_id_from_state(state, i, t) < endOfText)
                words.append(whisper_full_get_token_text_from_state(context, state, i, t));
        }
        segment.words = words;
        batch.append(segment);
    }
    static_cast<SegmentCollector *>(userData)->append(batch);
}

// Our decoding options on whisper.cpp's parameters:
//
// | option                          | value      | whisper_full_params                                  |
// |---------------------------------|------------|------------------------------------------------------|
// | task                            | transcribe | translate = false                                    |
// | language: none                  | -          | language = "en", the recogniser's default            |
// | language: "auto"                | detect     | language = "auto": detect, then transcribe in it     |
// |                                 |            | (detect_language stays false: true would stop after  |
// |                                 |            | detection and give no text)                          |
// | language: a code                | as given   | language = code, no detection                        |
// | starting temperature            | 0.0        | temperature = 0.0                                    |
// | temperature step per fallback   | 0.2        | temperature_inc = 0.2; 0.2 to 1.0 gives 5 fallbacks  |
// | candidates when sampling        | 5          | greedy.best_of = 5 (the nearest to top-K 5)          |
// | sample length                   | 224 tokens | the model's text context / 2, as whisper.cpp does    |
// | prompt / prefix tokens          | none       | prompt_tokens = nullptr, initial_prompt = nullptr,   |
// |                                 |            | no_context = true                                    |
// | special tokens in text          | no         | print_special = false                                |
// | segment timestamps              | on         | no_timestamps = false                                |
// | word timestamps                 | on         | token_timestamps = true                              |
// | maximum initial timestamp       | none       | max_initial_ts = 0                                   |
// | suppress blank                  | off        | suppress_blank = false                               |
// | suppressed tokens               | none       | suppress_regex = nullptr, suppress_nst = false       |
// | compression-ratio threshold     | 2.4        | entropy_thold = 2.4 (whisper.cpp's counterpart)      |
// | log-probability threshold       | -1.0       | logprob_thold = -1.0                                 |
// | no-speech threshold             | 0.6        | no_speech_thold = 0.6                                |
// | workers                         | default    | n_threads as whisper.cpp chooses                     |
// | verbose output                  | off        | print_progress/realtime/timestamps = false           |
//
// The first-token log-probability threshold, window clipping and chunking have
// no counterpart in whisper.cpp and are left out.
whisper_full_params decodingOptions(const std::optional<QString> &language, const QByteArray &languageCode)
{
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.translate = false;
    params.detect_language = false;
    if (language)
        params.language = languageCode.constData();
    params.temperature = 0.0f;
    params.temperature_inc = 0.2f;
    params.greedy.best_of = 5;
    params.prompt_tokens = nullptr;
    params.prompt_n_tokens = 0;
    params.initial_prompt = nullptr;
    params.no_context = true;
    params.print_special = false;
    params.no_timestamps = false;
    params.token_timestamps = true;
    params.max_initial_ts = 0.0f;
    params.suppress_blank = false;
    params.suppress_regex = nullptr;
    params.suppress_nst = false;
    params.entropy_thold = 2.4f;
    params.logprob_thold = -1.0f;
    params.no_speech_thold = 0.6f;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    return params;
}

} // namespace

QString WhisperTranscribeService::ServiceError::description() const
{
    switch (kind) {
    case Kind::missingAudioFile:
        return QStringLiteral("Could not find the audio file at %1.").arg(detail);
    case Kind::modelLoadFailed:
        return QStringLiteral("Failed to load Whisper model: %1").arg(detail);
    case Kind::transcriptionFailed:
        return QStringLiteral("Whisper transcription failed: %1").arg(detail);
    case Kind::noAvailableModel:
        return QStringLiteral("No Whisper model is available for transcription.");
    case Kind::recogniser:
        return detail;
    }
    return {};
}

WhisperTranscribeService &WhisperTranscribeService::shared()
{
    // Lives until the process ends; made on first use from the GUI thread.
    static auto *instance = new WhisperTranscribeService();
    return *instance;
}

WhisperTranscribeService::WhisperTranscribeService(QString modelsFolder, QList<ModelDownloadSource> sources,
                                                   QObject *parent)
    : TranscribeEngineShell(QStringLiteral("WhisperTranscribeService"), std::move(modelsFolder), std::move(sources),
                            parent)
{
}

WhisperTranscribeService::~WhisperTranscribeService()
{
    finishQueuedWork();
}

QFuture<WhisperTranscribeService::Loading> WhisperTranscribeService::loadModel(WhisperModelVariant variant,
                                                                               const std::optional<QString> &modelFolder,
                                                                               bool unloadFirst)
{
    const QString modelName = repositoryFolderName(variant);
    return onEngineThread([this, modelName, modelFolder, unloadFirst] {
        if (unloadFirst)
            unloadNow();
        return loadNow(modelName, modelFolder);
    });
}

QFuture<WhisperTranscribeService::Transcription>
WhisperTranscribeService::transcribeFile(const QUrl &fileURL, WhisperModelVariant preferredVariant,
                                         const std::optional<QString> &modelFolderName,
                                         const std::optional<QString> &selectedLanguage)
{
    const QString modelName = repositoryFolderName(preferredVariant);
    return onEngineThread([=, this] { return transcribeNow(fileURL, modelName, modelFolderName, selectedLanguage); });
}

QFuture<TranscriptionResult> WhisperTranscribeService::transcribeFile(const QUrl &fileURL,
                                                                      WhisperModelVariant preferredVariant,
                                                                      const std::optional<QString> &modelFolderName,
                                                                      const std::optional<QString> &selectedLanguage,
                                                                      Settle settle, Before before)
{
    const QString modelName = repositoryFolderName(preferredVariant);
    return onEngineThread([=, this, settle = std::move(settle), before = std::move(before)] {
        if (before) {
            if (std::optional<TranscriptionResult> early = before())
                return *early;
        }
        return settle(transcribeNow(fileURL, modelName, modelFolderName, selectedLanguage));
    });
}

QString WhisperTranscribeService::variantFolder(WhisperModelVariant variant) const
{
    if (modelsFolder().isEmpty())
        return {};
    return modelsFolder() + QStringLiteral("/whisper/") + repositoryFolderName(variant);
}

QFuture<ModelDownloader::Result> WhisperTranscribeService::downloadModel(WhisperModelVariant variant,
                                                                         ModelDownloader::Progress progress)
{
    return downloadInto(TranscribeModelType::whisper(variant).modelID(), variantFolder(variant), std::move(progress));
}

WhisperTranscribeService::Loading WhisperTranscribeService::loadNow(const QString &modelName,
                                                                    const std::optional<QString> &modelFolder)
{
    if (holdsLoaded(modelName)) {
        logger().debug(QStringLiteral("Reusing cached Whisper instance for model %1").arg(modelName));
        return {};
    }
    logger().info(QStringLiteral("Loading Whisper model: %1").arg(modelName));

    if (!modelFolder) {
        logger().error(QStringLiteral("No model folder provided - model must be downloaded first"));
        return std::unexpected(ServiceError{
            Kind::modelLoadFailed,
            QStringLiteral("Model has not been downloaded. Please download the model from Settings first.")});
    }
    logger().debug(QStringLiteral("Model folder provided: %1").arg(*modelFolder));
    if (!QFileInfo::exists(*modelFolder)) {
        logger().error(QStringLiteral("Model folder does not exist at: %1").arg(*modelFolder));
        return std::unexpected(
            ServiceError{Kind::modelLoadFailed, QStringLiteral("Model folder not found at ") + *modelFolder});
    }
    logger().debug(QStringLiteral("Model folder set to: %1").arg(*modelFolder));

    const std::optional<QString> modelFile = GgmlModelFile::findInFolder(*modelFolder);
    if (!modelFile) {
        return std::unexpected(
            ServiceError{Kind::recogniser,
                         QStringLiteral("The model folder %1 holds no model file.").arg(QDir(*modelFolder).dirName())});
    }
    if (const auto checked = GgmlModelFile::check(*modelFile, GgmlModelFile::Architecture::whisper); !checked)
        return std::unexpected(ServiceError{Kind::recogniser, checked.error().description()});

    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = false;
    whisper_context *pipeline = whisper_init_from_file_with_params(QFile::encodeName(*modelFile).constData(),
                                                                   contextParams);
    if (!pipeline) {
        return std::unexpected(ServiceError{
            Kind::recogniser,
            QStringLiteral("The model file %1 could not be loaded.").arg(QFileInfo(*modelFile).fileName())});
    }

    keepLoaded(pipeline, whisper_free, modelName);
    logger().info(QStringLiteral("Whisper model loaded successfully"));
    return {};
}

WhisperTranscribeService::Transcription
WhisperTranscribeService::transcribeNow(const QUrl &fileURL, const QString &modelName,
                                        const std::optional<QString> &modelFolderName,
                                        const std::optional<QString> &selectedLanguage)
{
    const QString path = fileURL.toLocalFile();
    if (const std::optional<QString> missing = missingAudioFileName(fileURL)) {
        logger().error(QStringLiteral("Audio file not found at %1").arg(path));
        return std::unexpected(ServiceError{Kind::missingAudioFile, *missing});
    }

    QElapsedTimer clock;
    clock.start();

    if (Loading loaded = loadNow(modelName, modelFolderName); !loaded)
        return std::unexpected(loaded.error());

    logger().debug(QStringLiteral("Starting transcription for file: %1").arg(QFileInfo(path).fileName()));

    const auto failed = [this](const QString &reason) -> Transcription {
        logger().error(QStringLiteral("Transcription failed: %1").arg(reason));
        return std::unexpected(ServiceError{Kind::transcriptionFailed, reason});
    };

    const auto samples = WavFile::readSpeechSamples(path);
    if (!samples)
        return failed(samples.error().description());

    const QByteArray languageCode = selectedLanguage.value_or(QString()).toUtf8();
    if (selectedLanguage && *selectedLanguage != QLatin1String("auto") && whisper_lang_id(languageCode.constData()) < 0)
        return failed(QStringLiteral("The language \"%1\" is not supported by Whisper.").arg(*selectedLanguage));

    SegmentCollector collector;
    // Without samples the recogniser would decode the previous call's audio,
    // which it keeps; an empty recording simply has no segments.
    if (!samples->empty()) {
        whisper_full_params params = decodingOptions(selectedLanguage, languageCode);
        if (threadCount() > 0)
            params.n_threads = threadCount();
        params.new_segment_callback = onNewSegments;
        params.new_segment_callback_user_data = &collector;
        params.abort_callback = [](void *stopping) { return static_cast<std::atomic<bool> *>(stopping)->load(); };
        params.abort_callback_user_data = &stopRequested();
        const int status = whisper_full(loaded<whisper_context>(), params, samples->data(), int(samples->size()));
        if (status != 0)
            return failed(QStringLiteral("The recogniser stopped with error %1.").arg(status));
    }

    const double processingTime = double(clock.nsecsElapsed()) / 1e9;

    const QList<SegmentCollector::Segment> segments = collector.segments();
    QByteArray joined;
    for (const SegmentCollector::Segment &segment : segments) {
        if (segment.words) {
            for (const QByteArray &word : *segment.words)
                joined += word;
        } else {
            joined += segment.text;
        }
    }
    // Decoded only once joined: a token may end inside a multi-byte character.
    const QString text = QString::fromUtf8(joined).trimmed();

    if (text.isEmpty()) {
        logger().error(QStringLiteral("Whisper returned empty transcription"));
        TranscriptionResult result = TranscriptionResult::failure(QStringLiteral("Empty transcription result"), fileURL);
        result.processingTime = processingTime;
        return result;
    }

    logger().info(QStringLiteral("Transcription completed in %1s with %2 segments")
                      .arg(processingTime, 0, 'f', 6)
                      .arg(segments.size()));
    TranscriptionResult result;
    result.text = text;
    result.confidence = 1.0f;
    result.duration = 0.0;
    result.processingTime = processingTime;
    result.sourceURL = fileURL;
    result.success = true;
    return result;
}

void WhisperTranscribeService::unloadNow()
{
    logger().info(QStringLiteral("Clearing Whisper cache and unloading models"));
    TranscribeEngineShell::unloadNow();
}
