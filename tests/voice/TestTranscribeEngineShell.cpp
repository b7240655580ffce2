#include "AudioFixtures.h"
#include "FutureWait.h"
#include "TinyModelGenerator.h"

#include "model/WhenFinished.h"
#include "voice/ParakeetTranscribeService.h"
#include "voice/WhisperTranscribeService.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <functional>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The slice a thread of this process runs in, as the kernel tells it (the
// kernel's sched_attr, which this C library does not declare); 0 where the
// kernel tells none.
std::uint64_t sliceOf(pid_t thread)
{
    struct {
        std::uint32_t size, policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime, deadline, period;
        std::uint32_t utilisationMin, utilisationMax;
    } attributes = {};
    if (::syscall(SYS_sched_getattr, thread, &attributes, sizeof attributes, 0) != 0)
        return 0;
    return attributes.runtime;
}

} // namespace

// What the Whisper and Parakeet engines do alike, asked of each in one table.
class TestTranscribeEngineShell : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_whisperFolder;
    QString m_parakeetModel;
    QString m_tone;

    // A transcription as a test of the shell reads it: the engine's own work,
    // and once that has come home its result, or the engine's error text.
    using Outcome = std::expected<TranscriptionResult, QString>;
    struct Call {
        QFuture<void> work;
        QFuture<Outcome> outcome;
    };

    struct Engine {
        std::unique_ptr<TranscribeEngineShell> shell;
        std::function<Call(const QUrl &)> transcribe;
    };

    template <typename Answer>
    static Call call(const QFuture<Answer> &work, QObject *engine)
    {
        return {QFuture<void>(work), answerWhenFinished(work, engine, [](const Answer &answer) -> Outcome {
                    if (answer)
                        return *answer;
                    return std::unexpected(answer.error().description());
                })};
    }

    Engine engine(const QString &name, const QString &models) const
    {
        if (name == QLatin1String("whisper")) {
            auto whisper = std::make_unique<WhisperTranscribeService>(models, QList<ModelDownloadSource>{});
            WhisperTranscribeService *raw = whisper.get();
            const QString folder = m_whisperFolder;
            return {std::move(whisper), [raw, folder](const QUrl &file) {
                        return call(raw->transcribeFile(file, WhisperModelVariant::tiny, folder, std::nullopt), raw);
                    }};
        }
        auto parakeet = std::make_unique<ParakeetTranscribeService>(models, QList<ModelDownloadSource>{});
        ParakeetTranscribeService *raw = parakeet.get();
        QDir().mkpath(raw->cacheFolder(ParakeetModelVersion::v3));
        if (!QFile::copy(m_parakeetModel, raw->cacheFolder(ParakeetModelVersion::v3) + QStringLiteral("/model.bin")))
            qFatal("could not place a model");
        return {std::move(parakeet),
                [raw](const QUrl &file) { return call(raw->transcribe(file, ParakeetModelVersion::v3), raw); }};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        m_whisperFolder = m_dir.filePath(QStringLiteral("whisper-model"));
        QDir().mkpath(m_whisperFolder);
        QVERIFY(TinyModelGenerator::writeWhisper(m_whisperFolder + QStringLiteral("/ggml-model.bin"),
                                                 TinyModelGenerator::WhisperVoice::oneWord));
        m_parakeetModel = m_dir.filePath(QStringLiteral("parakeet.bin"));
        QVERIFY(TinyModelGenerator::writeParakeet(m_parakeetModel));
        m_tone = m_dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(AudioFixtures::tone(m_tone, 10.0));
    }

    void recogniserThreadsLeaveTheWindowItsTurns_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("threads"); // the recogniser computes on, at the least
        QTest::newRow("whisper") << QStringLiteral("whisper") << 2;
        QTest::newRow("parakeet") << QStringLiteral("parakeet") << 1;
    }

    // The threads a recogniser computes on ask for a slice longer than the
    // window's: a window's thread that wakes then takes its processor at once,
    // where at the same slice it waited behind each recogniser thread queued
    // there in turn. The threads the recogniser starts itself keep it too.
    void recogniserThreadsLeaveTheWindowItsTurns()
    {
        QFETCH(QString, name);
        QFETCH(int, threads);
        const std::uint64_t windowSlice = sliceOf(::gettid());
        if (windowSlice == 0)
            QSKIP("this kernel tells no scheduling slices");
        const auto recogniserSlice = std::uint64_t(
            std::chrono::nanoseconds(TranscribeEngineShell::recogniserSlice).count());
        QVERIFY(windowSlice < recogniserSlice);

        QTemporaryDir models;
        Engine tested = engine(name, models.path());
        tested.shell->setThreadCount(threads);
        const Outcome outcome = waitFor(tested.transcribe(QUrl::fromLocalFile(m_tone)).outcome);
        QVERIFY2(outcome && outcome->success, qPrintable(outcome ? outcome->error.value_or(QString()) : outcome.error()));

        // The recogniser's threads outlive its call, waiting for the next.
        int withTheLongSlice = 0;
        const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &task : tasks) {
            if (sliceOf(pid_t(task.toInt())) == recogniserSlice)
                ++withTheLongSlice;
        }
        QVERIFY2(withTheLongSlice >= threads, qPrintable(QString::number(withTheLongSlice)));
        QCOMPARE(sliceOf(::gettid()), windowSlice);
    }

    void stoppingLeavesNothingRunningAndTheEngineUsable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cutShort"); // whether its recogniser looks for a stop
        QTest::newRow("whisper") << QStringLiteral("whisper") << true;
        QTest::newRow("parakeet") << QStringLiteral("parakeet") << false;
    }

    // At quit, the process is torn down right after the engines stop: nothing
    // queued may still run then. A stop is for the work queued before it; the
    // engine keeps serving after, as it does for a test or a restarted session.
    void stoppingLeavesNothingRunningAndTheEngineUsable()
    {
        QFETCH(QString, name);
        QFETCH(bool, cutShort);
        QTemporaryDir models;
        Engine tested = engine(name, models.path());
        tested.shell->setThreadCount(1);
        const QUrl tone = QUrl::fromLocalFile(m_tone);

        QList<Call> queued;
        for (int i = 0; i < 3; ++i)
            queued.append(tested.transcribe(tone));
        tested.shell->stopWork();
        for (const Call &call : std::as_const(queued))
            QVERIFY(call.work.isFinished());
        for (const Call &call : std::as_const(queued))
            QCOMPARE(!waitFor(call.outcome).has_value(), cutShort);

        const Outcome after = waitFor(tested.transcribe(tone).outcome);
        QVERIFY2(after && after->success, qPrintable(after ? after->error.value_or(QString()) : after.error()));
    }
};

QTEST_GUILESS_MAIN(TestTranscribeEngineShell)
#include "TestTranscribeEngineShell.moc"
