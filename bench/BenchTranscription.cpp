// Our Whisper engine against whisper.cpp's own API on the same generated model
// and recording: what the engine adds (its thread hop, the file read, the
// segment collection) over a direct whisper_full call.
#include "AudioFixtures.h"
#include "TinyModelGenerator.h"

#include "voice/WavFile.h"
#include "voice/WhisperTranscribeService.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <whisper.h>

namespace {

constexpr int threads = 4;

struct Fixture {
    QTemporaryDir dir;
    QString modelFolder = dir.filePath(QStringLiteral("model"));
    QString modelFile = modelFolder + QStringLiteral("/ggml-model.bin");
    QString recording = dir.filePath(QStringLiteral("recording.wav"));

    Fixture()
    {
        QDir().mkpath(modelFolder);
        if (!TinyModelGenerator::writeWhisper(modelFile, TinyModelGenerator::WhisperVoice::oneWord)
            || !AudioFixtures::tone(recording, 3.0))
            qFatal("could not write the fixtures");
    }
};

Fixture &fixture()
{
    static Fixture made;
    return made;
}

void whisperEngine(benchmark::State &state)
{
    WhisperTranscribeService engine(fixture().dir.filePath(QStringLiteral("models")));
    engine.setThreadCount(threads);
    const QUrl file = QUrl::fromLocalFile(fixture().recording);
    const WhisperModelVariant variant = WhisperModelVariant::tiny;
    if (!engine.loadModel(variant, fixture().modelFolder).result())
        state.SkipWithError("model did not load");
    for (auto _ : state) {
        const auto result = engine.transcribeFile(file, variant, fixture().modelFolder, std::nullopt).result();
        if (!result || !result->success)
            state.SkipWithError("transcription failed");
        benchmark::DoNotOptimize(result->text.size());
    }
}

void whisperDirect(benchmark::State &state)
{
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = false;
    whisper_context *context = whisper_init_from_file_with_params(QFile::encodeName(fixture().modelFile).constData(),
                                                                  contextParams);
    if (!context) {
        state.SkipWithError("model did not load");
        return;
    }
    for (auto _ : state) {
        const auto samples = WavFile::readSpeechSamples(fixture().recording);
        whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        params.n_threads = threads;
        params.token_timestamps = true;
        params.suppress_blank = false;
        params.max_initial_ts = 0.0f;
        params.print_progress = false;
        params.print_timestamps = false;
        if (whisper_full(context, params, samples->data(), int(samples->size())) != 0)
            state.SkipWithError("transcription failed");
        std::string text;
        for (int i = 0; i < whisper_full_n_segments(context); ++i)
            text += whisper_full_get_segment_text(context, i);
        benchmark::DoNotOptimize(text.size());
    }
    whisper_free(context);
}

BENCHMARK(whisperEngine)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(whisperDirect)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void silence(ggml_log_level, const char *, void *) {}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    whisper_log_set(silence, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
