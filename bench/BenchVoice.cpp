// What voice input adds to a transcription, on the same generated Whisper
// model and a 5 s recording, measured side by side in one run:
//   - the router against the engine called directly (target ratio <= 1.05);
//   - key-up to delivered text (recorder, router, dictionary, delivery)
//     against the router's transcription of the same file alone (<= 1.10),
//     with the longest GUI-thread block meanwhile (one frame, 16 ms);
//   - key-down to the first sample the microphone delivers into the recording,
//     on a sound server of the benchmark's own whose microphone never falls
//     silent; the first press of the process apart, and the GUI-thread block.
#include "FakeVoiceParts.h"
#include "FakeVoiceSettings.h"
#include "TinyModelGenerator.h"

#include "GuiBlock.h"
#include "model/WhenFinished.h"
#include "voice/ParakeetTranscribeService.h"
#include "voice/QtAudioCapture.h"
#include "voice/RecordingTranscribeManager.h"
#include "voice/RecordingTranscribeViewModel.h"
#include "voice/TranscribeModelsViewModel.h"
#include "voice/TranscribeServiceRouter.h"
#include "voice/WhisperTranscribeService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <whisper.h>

namespace {

constexpr int threads = 4;
constexpr double seconds = 5.0;

struct Fixture {
    QTemporaryDir dir;
    QString models = dir.filePath(QStringLiteral("models"));
    QString recording = dir.filePath(QStringLiteral("recording.wav"));
    std::unique_ptr<WhisperTranscribeService> whisper;
    std::unique_ptr<ParakeetTranscribeService> parakeet;
    FakeVoiceSettings settings;
    std::unique_ptr<TranscribeModelsViewModel> manager;
    std::unique_ptr<TranscribeServiceRouter> router;
    QString folder;

    Fixture()
    {
        whisper = std::make_unique<WhisperTranscribeService>(models, QList<ModelDownloadSource>{});
        parakeet = std::make_unique<ParakeetTranscribeService>(models, QList<ModelDownloadSource>{});
        whisper->setThreadCount(threads);
        folder = whisper->variantFolder(WhisperModelVariant::tiny);
        QDir().mkpath(folder);
        // The recording the fake microphone makes, so both sides hear the same.
        const std::vector<int16_t> samples(size_t(seconds * WavFile::speechSampleRate), 1000);
        if (!TinyModelGenerator::writeWhisper(folder + QStringLiteral("/ggml-tiny.bin"),
                                              TinyModelGenerator::WhisperVoice::oneWord)
            || !WavFile::write(recording, samples))
            qFatal("could not write the fixtures");
        QSettings().setValue(TranscribeModelsViewModel::stateCacheKey,
                             QJsonDocument(QJsonObject{{QStringLiteral("whisper-tiny"),
                                                        QJsonObject{{QStringLiteral("status"), QStringLiteral("ready")},
                                                                    {QStringLiteral("modelFolderName"), folder}}}})
                                 .toJson(QJsonDocument::Compact));
        QSettings().setValue(TranscribeModelsViewModel::defaultModelKey, QStringLiteral("whisper-tiny"));
        manager = std::make_unique<TranscribeModelsViewModel>(
            &settings, TranscribeModelsViewModel::Engines{whisper.get(), parakeet.get()});
        router = std::make_unique<TranscribeServiceRouter>(
            TranscribeServiceRouter::Engines{whisper.get(), parakeet.get(), nullptr});
        router->setTranscribeModelsViewModel(manager.get());
        router->setSystemSettingViewModel(&settings);
        // The default model preloaded, as at launch with the setting on.
        QEventLoop loop;
        whenFinished(manager->preloadDefaultModel(), &loop, [&loop](const QFuture<void> &) { loop.quit(); });
        loop.exec();
    }
};

Fixture &fixture()
{
    static Fixture made;
    return made;
}

// A sound server of the benchmark's own, whose default microphone is a pipe fed
// with a tone at its real pace, 10 ms at a time, without end: a recording has
// samples from the moment its stream opens, and gets them as a microphone gives
// them. (The server's sine source would not do: it makes its tone in blocks of
// two seconds whatever latency a stream asks for, so its first samples came two
// seconds after any key-down.)
struct SoundServer {
    QTemporaryDir runtime;
    QString error;
    std::atomic<bool> stopping = false;
    std::thread feeder;

    SoundServer()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.remove(QStringLiteral("PULSE_SERVER"));
        const QString fifo = runtime.filePath(QStringLiteral("microphone"));
        if (!run(env, QStringLiteral("pulseaudio"),
                 {"-n", "--daemonize=yes", "--exit-idle-time=-1", "--disallow-exit", "--load=module-native-protocol-unix",
                  "--load=module-pipe-source source_name=tone format=s16le rate=16000 channels=1 file=" + fifo})) {
            error = QStringLiteral("pulseaudio could not start");
            return;
        }
        const QByteArray server = "unix:" + QFile::encodeName(runtime.path()) + "/pulse/native";
        env.insert(QStringLiteral("PULSE_SERVER"), QString::fromLocal8Bit(server));
        if (!run(env, QStringLiteral("pactl"), {"set-default-source", "tone"}))
            error = QStringLiteral("the tone source could not be made the default");
        // The server holds the pipe open for reading, so this does not wait. It
        // reads only while something records: a piece that finds the pipe full
        // is dropped, as a microphone's samples are when nobody listens.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            error = QStringLiteral("the microphone's pipe could not be opened");
        else
            feeder = std::thread([this, fd] { feed(fd); });
        // Read by the audio stack when it first starts, which is after this.
        qputenv("PULSE_SERVER", server);
    }

    ~SoundServer()
    {
        stopping = true;
        if (feeder.joinable())
            feeder.join();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QFile pidFile(runtime.filePath(QStringLiteral("pulse/pid")));
        const pid_t pid = pidFile.open(QIODevice::ReadOnly) ? pid_t(pidFile.readAll().trimmed().toInt()) : 0;
        run(env, QStringLiteral("pulseaudio"), {"--kill"});
        // --kill only asks; the server still writes into the runtime folder
        // while it shuts down, which would keep the folder from being removed.
        for (int waited = 0; pid > 0 && ::kill(pid, 0) == 0 && waited < 5000; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // A 400 Hz tone at a tenth of full scale.
    void feed(int fd) const
    {
        constexpr int pieceSamples = WavFile::speechSampleRate / 100;
        std::array<int16_t, pieceSamples> piece{};
        const auto start = std::chrono::steady_clock::now();
        for (qint64 sent = 0; !stopping; sent += pieceSamples) {
            for (int i = 0; i < pieceSamples; ++i)
                piece[size_t(i)] = int16_t(3277 * std::sin(2 * M_PI * 400 * double(sent + i) / WavFile::speechSampleRate));
            if (::write(fd, piece.data(), sizeof piece) < 0 && errno != EAGAIN)
                break;
            std::this_thread::sleep_until(
                start + std::chrono::microseconds((sent + pieceSamples) * 1000000 / WavFile::speechSampleRate));
        }
        ::close(fd);
    }

    static bool run(const QProcessEnvironment &env, const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
};

SoundServer &soundServer()
{
    static SoundServer server;
    return server;
}

double routerOnce(const QUrl &file)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    bool ok = false;
    // However the transcription ends, the loop ends with it.
    whenFinished(fixture().router->transcribe(file), &loop, [&](const QFuture<TranscriptionResult> &done) {
        ok = done.resultCount() > 0 && done.result().success;
        loop.quit();
    });
    loop.exec();
    if (!ok)
        qFatal("router transcription failed");
    return double(clock.nsecsElapsed()) / 1e6;
}

void routerOverhead(benchmark::State &state)
{
    Fixture &f = fixture();
    const QUrl file = QUrl::fromLocalFile(f.recording);
    double engineMs = 0;
    double routerMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const auto direct = f.whisper->transcribeFile(file, WhisperModelVariant::tiny, f.folder, std::nullopt).result();
        if (!direct || !direct->success)
            state.SkipWithError("engine transcription failed");
        engineMs += double(clock.nsecsElapsed()) / 1e6;
        routerMs += routerOnce(file);
    }
    state.counters["engine_ms"] = engineMs / double(state.iterations());
    state.counters["router_ms"] = routerMs / double(state.iterations());
    state.counters["ratio"] = routerMs / engineMs;
}

void keyDownToFirstSample(benchmark::State &state)
{
    if (const QString error = soundServer().error; !error.isEmpty()) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    Fixture &f = fixture();
    QtAudioCapture *live = nullptr;
    RecordingTranscribeViewModel recorder(*f.router, nullptr, [&live] {
        auto capture = std::make_unique<QtAudioCapture>();
        live = capture.get();
        return capture;
    });
    f.settings.activationMode = VoiceActivationMode::pressHold;
    RecordingTranscribeManager manager;
    manager.setRecordingViewModel(&recorder);
    manager.setSystemSettingViewModel(&f.settings);
    manager.setFocusCheck([] { return true; });
    manager.setup();
    GuiBlock block;

    double totalMs = 0;
    double firstPressMs = -1;
    for (auto _ : state) {
        live = nullptr;
        block.begin();
        QElapsedTimer clock;
        clock.start();
        manager.handleTriggerKeyDown();
        const bool heard = block.turnUntil([&] { return live && live->recordedBytes() > 0; }, 5000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        block.end();
        if (!heard) {
            state.SkipWithError("no sample arrived within 5 s");
            break;
        }
        if (firstPressMs < 0)
            firstPressMs = ms;
        totalMs += ms;
        state.PauseTiming();
        // The next benchmark must find the engine idle.
        manager.handleTriggerKeyUp();
        block.turnUntil([&] { return !recorder.isRecording() && !recorder.isTranscribing(); });
        state.ResumeTiming();
    }
    state.counters["keydown_to_first_sample_ms"] = totalMs / double(std::max<int64_t>(1, state.iterations()));
    state.counters["first_press_ms"] = firstPressMs;
    block.report(state);
}

void keyUpToText(benchmark::State &state)
{
    Fixture &f = fixture();
    const QUrl file = QUrl::fromLocalFile(f.recording);
    FakeCaptureScript script;
    script.seconds = seconds;
    // The file is made as the real capture makes it, on a thread of its own:
    // written on the GUI thread, its disk flush alone held the window 20 ms.
    script.completesOnAThread = true;
    RecordingTranscribeViewModel recorder(*f.router, nullptr,
                                          [&script] { return std::make_unique<FakeCapture>(script); });
    f.settings.activationMode = VoiceActivationMode::pressHold;
    RecordingTranscribeManager manager;
    manager.setRecordingViewModel(&recorder);
    manager.setSystemSettingViewModel(&f.settings);
    manager.setFocusCheck([] { return true; });
    manager.setOnAfterLocalVoiceInput([](const QString &) {});
    manager.setup();

    GuiBlock block;
    double deliveryMs = 0;
    double routerMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        manager.handleTriggerKeyDown();
        {
            QEventLoop started;
            QObject::connect(&recorder, &RecordingTranscribeViewModel::isRecordingChanged, &started, [&](bool on) {
                if (on)
                    started.quit();
            });
            started.exec();
        }
        state.ResumeTiming();
        block.begin();
        QElapsedTimer clock;
        clock.start();
        QEventLoop delivered;
        const auto connection = QObject::connect(&manager, &RecordingTranscribeManager::transcriptDelivered, &delivered,
                                                 [&] { delivered.quit(); });
        manager.handleTriggerKeyUp();
        delivered.exec();
        QObject::disconnect(connection);
        deliveryMs += double(clock.nsecsElapsed()) / 1e6;
        block.end();
        routerMs += routerOnce(file);
    }
    state.counters["keyup_to_text_ms"] = deliveryMs / double(state.iterations());
    state.counters["router_ms"] = routerMs / double(state.iterations());
    state.counters["ratio"] = deliveryMs / routerMs;
    block.report(state);
}

// First, so that its first press is the process's first use of the microphone.
BENCHMARK(keyDownToFirstSample)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(routerOverhead)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(keyUpToText)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void silence(ggml_log_level, const char *, void *) {}

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    soundServer(); // before anything opens the audio stack
    QCoreApplication::setOrganizationName(QStringLiteral("QuillovaneBench"));
    QCoreApplication::setApplicationName(QStringLiteral("BenchVoice"));
    whisper_log_set(silence, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
