#include "FakeVoiceParts.h"
#include "FakeVoiceSettings.h"
#include "StdoutCapture.h"

#include "model/BackgroundWork.h"
#include "model/Store.h"
#include "voice/DictionaryViewModel.h"
#include "voice/RecordingTranscribeViewModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <pthread.h>

namespace {
pthread_t g_windowThread;
std::mutex g_unlinkedLock;
QStringList g_recordingsUnlinkedOnWindowThread;
} // namespace

// Every unlink of the process passes here on its way to the C library: the
// recordings removed on the window's thread are noted. On a file system that
// trims freed blocks, an unlink waits for the disk.
extern "C" int unlink(const char *path)
{
    static const auto next = reinterpret_cast<int (*)(const char *)>(dlsym(RTLD_NEXT, "unlink"));
    if (std::strstr(path, "quillovane-voice-") && pthread_equal(pthread_self(), g_windowThread)) {
        std::lock_guard lock(g_unlinkedLock);
        g_recordingsUnlinkedOnWindowThread.append(QString::fromLocal8Bit(path));
    }
    return next(path);
}

class TestRecordingTranscribeViewModel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    struct Rig {
        FakeCaptureScript script;
        FakeTranscriber transcriber;
        std::unique_ptr<RecordingTranscribeViewModel> recorder;
        QStringList delivered;
    };

    std::unique_ptr<Rig> rig(DictionaryViewModel *dictionary = nullptr)
    {
        auto r = std::make_unique<Rig>();
        Rig *raw = r.get();
        r->recorder = std::make_unique<RecordingTranscribeViewModel>(
            r->transcriber, dictionary, [raw] { return std::make_unique<FakeCapture>(raw->script); });
        r->recorder->onTranscriptionComplete = [raw](const QString &text) { raw->delivered.append(text); };
        return r;
    }

    static void record(RecordingTranscribeViewModel &recorder)
    {
        recorder.toggleRecording();
        QVERIFY(QTest::qWaitFor([&] { return recorder.isRecording(); }, defaultWaitMs));
        recorder.toggleRecording();
    }

    static QStringList recordings()
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                    + QStringLiteral("/Quillovane/data/recordings"))
            .entryList(QDir::Files);
    }

private slots:
    void initTestCase()
    {
        g_windowThread = pthread_self();
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
        QStandardPaths::setTestModeEnabled(false);
    }

    void fileNamesCarryMilliseconds()
    {
        const QDateTime moment(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
        const QUrl first = RecordingTranscribeViewModel::makeRecordingURL(moment);
        const QUrl second = RecordingTranscribeViewModel::makeRecordingURL(moment.addMSecs(1));
        QCOMPARE(QFileInfo(first.toLocalFile()).fileName(), QStringLiteral("quillovane-voice-20260304-050607-089.wav"));
        QVERIFY(first != second);
        QVERIFY(first.toLocalFile().endsWith(
            QStringLiteral("/Quillovane/data/recordings/quillovane-voice-20260304-050607-089.wav")));
        QVERIFY(QFileInfo(QFileInfo(first.toLocalFile()).absolutePath()).isDir());
    }

    void levelMapping_data()
    {
        QTest::addColumn<float>("decibels");
        QTest::addColumn<double>("level");
        QTest::addColumn<bool>("speaking");
        QTest::newRow("-60 dB") << -60.0f << 0.0 << false;
        QTest::newRow("-50 dB") << -50.0f << 0.0 << false;
        QTest::newRow("-45 dB") << -45.0f << 0.1 << false;
        QTest::newRow("-25 dB") << -25.0f << 0.5 << true;
        QTest::newRow("0 dB") << 0.0f << 1.0 << true;
        QTest::newRow("+6 dB") << 6.0f << 1.0 << true;
        QTest::newRow("not finite") << std::numeric_limits<float>::quiet_NaN() << 0.0 << false;
        QTest::newRow("silence") << -std::numeric_limits<float>::infinity() << 0.0 << false;
    }

    void levelMapping()
    {
        QFETCH(float, decibels);
        QFETCH(double, level);
        QFETCH(bool, speaking);
        QVERIFY(std::abs(RecordingTranscribeViewModel::levelForPower(decibels) - level) < 1e-6);

        const auto r = rig();
        r->script.power = decibels;
        r->recorder->toggleRecording();
        QVERIFY(QTest::qWaitFor([&] { return r->recorder->isRecording(); }, defaultWaitMs));
        if (level > 0) {
            QVERIFY(QTest::qWaitFor([&] { return std::abs(r->recorder->audioLevel() - level) < 1e-6; }, defaultWaitMs));
        } else {
            QTest::qWait(3 * RecordingTranscribeViewModel::meterIntervalMs);
            QCOMPARE(r->recorder->audioLevel(), 0.0);
        }
        QCOMPARE(r->recorder->isSpeaking(), speaking);
        r->recorder->toggleRecording();
        QCOMPARE(r->recorder->audioLevel(), 0.0);
        QCOMPARE(r->recorder->isSpeaking(), false);
    }

    void aRecordingIsTranscribedAndItsFileDeleted()
    {
        const auto r = rig();
        QSignalSpy recording(r->recorder.get(), &RecordingTranscribeViewModel::isRecordingChanged);
        StdoutCapture console;
        record(*r->recorder);
        QTRY_COMPARE(r->transcriber.requests.size(), 1);
        QCOMPARE(r->recorder->statusText(), QStringLiteral("Transcribing voice note..."));
        QVERIFY(r->recorder->isTranscribing());
        const QString file = r->transcriber.requests.first().toLocalFile();
        QVERIFY(QFile::exists(file));
        QCOMPARE(r->recorder->recordedAudioURL(), std::optional(r->transcriber.requests.first()));

        r->transcriber.answer(FakeTranscriber::text(QStringLiteral("hello")));
        QVERIFY(QTest::qWaitFor([&] { return !r->recorder->isTranscribing(); }, defaultWaitMs));
        QCOMPARE(r->delivered, QStringList{QStringLiteral("hello")});
        QCOMPARE(r->recorder->recordingStatusMessage(), std::nullopt);
        QVERIFY(!QFile::exists(file));
        QCOMPARE(recording.size(), 2);
        QCOMPARE(
            console.finish(),
            QStringList({"Run toggleRecording... Current status false", "Run toggleRecording... Current status true"}));
    }

    // A key-up is one task of the transcription service's: the wait for the
    // file, its length, the transcription and the deletion, with nothing
    // queued anywhere else on the way. The process's shared background
    // threads all busy (pictures, an import) hold up no dictation.
    void aKeyUpIsOneTaskOfTheEngine_data()
    {
        QTest::addColumn<bool>("completesOnAThread");
        QTest::newRow("file complete at the key-up") << false;
        QTest::newRow("file completed on the capture's thread") << true;
    }

    void aKeyUpIsOneTaskOfTheEngine()
    {
        QFETCH(bool, completesOnAThread);
        const auto r = rig();
        r->script.completesOnAThread = completesOnAThread;
        r->transcriber.autoAnswer = FakeTranscriber::text(QStringLiteral("spoken"));
        QThreadPool *shared = BackgroundWork::pool();
        QSemaphore release;
        QList<QFuture<void>> held;
        for (int i = 0; i < shared->maxThreadCount(); ++i)
            held.append(QtConcurrent::run(shared, [&release] { release.acquire(); }));
        const auto freeThePool = qScopeGuard([&] {
            release.release(int(held.size()));
            for (QFuture<void> &hold : held)
                hold.waitForFinished();
        });
        r->recorder->toggleRecording();
        QVERIFY(QTest::qWaitFor([&] { return r->recorder->isRecording(); }, 2000));
        const QString file = r->script.started.first();
        r->recorder->toggleRecording();

        QTRY_COMPARE_WITH_TIMEOUT(r->delivered, QStringList{QStringLiteral("spoken")}, 10000);
        QCOMPARE(r->transcriber.tasks(), 1);
        QVERIFY(!QFile::exists(file));
        QVERIFY(!r->recorder->isTranscribing());
    }

    void aQuitLeavesNoRecording_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("completesLater");
        QTest::addColumn<bool>("transcribing");
        QTest::addColumn<bool>("cancelled"); // as the application's shutdown does first
        QTest::newRow("while recording") << false << false << false << false;
        QTest::newRow("while the capture completes the file") << true << true << false << false;
        QTest::newRow("while transcribing") << true << false << true << false;
        QTest::newRow("while transcribing, after the shutdown cancelled it") << true << false << true << true;
    }

    // A person's voice does not outlive its transcription attempt, even when
    // the application quits in the middle of it.
    void aQuitLeavesNoRecording()
    {
        QFETCH(bool, stopped);
        QFETCH(bool, completesLater);
        QFETCH(bool, transcribing);
        QFETCH(bool, cancelled);
        const auto r = rig();
        r->script.completesLater = completesLater;
        StdoutCapture console;
        r->recorder->toggleRecording();
        QVERIFY(QTest::qWaitFor([&] { return r->recorder->isRecording(); }, defaultWaitMs));
        if (stopped)
            r->recorder->toggleRecording();
        if (transcribing) {
            QTRY_COMPARE(r->transcriber.requests.size(), 1);
            QVERIFY(QFile::exists(r->transcriber.requests.first().toLocalFile()));
        }
        if (cancelled)
            r->recorder->cancelTranscription();
        QCOMPARE(r->script.started.size(), 1);
        const QString file = r->script.started.first();

        r->recorder.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(file), defaultWaitMs);
        // Nothing brings it back for good: a late capture or transcription finds
        // no recorder, and a file a capture completes after the quit is removed
        // once it is complete, however late a busy machine lets that happen.
        QTest::qWait(50);
        if (transcribing)
            r->transcriber.answer(FakeTranscriber::text(QStringLiteral("late")));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(file), defaultWaitMs);
        QCOMPARE(r->delivered, QStringList{});
    }

    // What a crash or a kill left in the recordings folder goes at the next
    // start; what this run records meanwhile stays.
    void leftoverRecordingsAreRemovedAtStart()
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Quillovane/data/recordings");
        QVERIFY(QDir().mkpath(folder));
        const QDateTime startedAt = QDateTime::currentDateTime();
        const auto makeFile = [&folder](const QString &name, const QDateTime &modified) {
            QFile file(folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("RIFF");
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        };
        makeFile(QStringLiteral("quillovane-voice-20260101-101010-001.wav"), startedAt.addSecs(-3600));
        makeFile(QStringLiteral("quillovane-voice-20260101-101010-002.wav"), startedAt.addMSecs(-1));
        makeFile(QStringLiteral("quillovane-voice-20990101-101010-003.wav"), startedAt.addMSecs(10));
        makeFile(QStringLiteral("notes.txt"), startedAt.addSecs(-3600));

        QFuture<int> sweep = RecordingTranscribeViewModel::removeLeftoverRecordings(startedAt);
        QVERIFY(QTest::qWaitFor([&] { return sweep.isFinished(); }, defaultWaitMs));
        QCOMPARE(sweep.result(), 2);
        QVERIFY(!QFile::exists(folder + QStringLiteral("/quillovane-voice-20260101-101010-001.wav")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/quillovane-voice-20260101-101010-002.wav")));
        QVERIFY(QFile::exists(folder + QStringLiteral("/quillovane-voice-20990101-101010-003.wav")));
        QVERIFY(QFile::exists(folder + QStringLiteral("/notes.txt")));
        QFile::remove(folder + QStringLiteral("/quillovane-voice-20990101-101010-003.wav"));
        QFile::remove(folder + QStringLiteral("/notes.txt"));
    }

    void outcomes_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QVariant>("error"); // absent: success
        QTest::addColumn<bool>("successful");
        QTest::addColumn<QStringList>("delivered");
        QTest::addColumn<QString>("status");
        // A slip of the key announces no transcription that never comes.
        QTest::newRow("shorter than 0.5 s") << 0.3 << QVariant() << true << QStringList{} << "";
        QTest::newRow("failure with a text")
            << 1.0 << QVariant("No model.") << false << QStringList{} << "Transcription failed: No model.";
        QTest::newRow("failure without a text") << 1.0 << QVariant() << false << QStringList{}
                                                << "Transcription failed: Transcription failed. Please check settings.";
        QTest::newRow("success with empty text") << 1.0 << QVariant() << true << QStringList{QString()} << "";
    }

    void outcomes()
    {
        QFETCH(double, seconds);
        QFETCH(QVariant, error);
        QFETCH(bool, successful);
        QFETCH(QStringList, delivered);
        QFETCH(QString, status);
        const auto r = rig();
        r->script.seconds = seconds;
        TranscriptionResult result = successful ? FakeTranscriber::text(QString()) : TranscriptionResult{};
        if (error.isValid())
            result.error = error.toString();
        r->transcriber.autoAnswer = result;
        const QStringList before = recordings();
        {
            // A quit removes what is left where it stands: earlier tests' quits.
            std::lock_guard lock(g_unlinkedLock);
            g_recordingsUnlinkedOnWindowThread.clear();
        }
        record(*r->recorder);
        // Every outcome ends with the recording's file deleted, and the outcome
        // told once it is gone.
        QTRY_COMPARE(recordings(), before);
        QTRY_VERIFY(!r->recorder->isTranscribing());
        // Deleted off the window's thread, which would wait for the disk.
        {
            std::lock_guard lock(g_unlinkedLock);
            QCOMPARE(std::exchange(g_recordingsUnlinkedOnWindowThread, {}), QStringList());
        }
        // The outcome comes home in a turn of its own after the file is gone.
        QTRY_COMPARE(r->transcriber.requests.size(), seconds < 0.5 ? 0 : 1);
        QTRY_COMPARE(r->delivered, delivered);
        QTRY_COMPARE(r->recorder->statusText(), status);
    }

    // A press while a transcription runs records on; nothing recorded is lost,
    // and the texts arrive in the order they were spoken, whichever
    // transcription finishes first.
    void aNewRecordingDuringATranscriptionLosesNothing()
    {
        const auto r = rig();
        record(*r->recorder);
        r->recorder->toggleRecording();
        QVERIFY(QTest::qWaitFor([&] { return r->recorder->isRecording(); }, defaultWaitMs));
        r->recorder->toggleRecording();
        QTRY_COMPARE(r->transcriber.requests.size(), 2);
        const QString first = r->transcriber.requests.at(0).toLocalFile();
        const QString second = r->transcriber.requests.at(1).toLocalFile();
        QVERIFY(first != second);

        r->transcriber.answer(FakeTranscriber::text(QStringLiteral("spoken second")), 1);
        QTest::qWait(50);
        QCOMPARE(r->delivered, QStringList());
        QVERIFY(!QFile::exists(second));
        QVERIFY(r->recorder->isTranscribing());
        QCOMPARE(r->recorder->statusText(), QStringLiteral("Transcribing voice note..."));

        r->transcriber.answer(FakeTranscriber::text(QStringLiteral("spoken first")));
        QVERIFY(QTest::qWaitFor([&] { return !r->recorder->isTranscribing(); }, defaultWaitMs));
        QCOMPARE(r->delivered, QStringList({"spoken first", "spoken second"}));
        QVERIFY(!QFile::exists(first));
        QCOMPARE(r->recorder->recordingStatusMessage(), std::nullopt);
    }

    // However long a transcription takes, its status stays until it ends: the
    // idle hint would invite a press.
    void transcribingStaysWhileTheTranscriptionRuns()
    {
        const auto r = rig();
        r->recorder->setStatusClearInterval(100);
        record(*r->recorder);
        QTest::qWait(400);
        QCOMPARE(r->recorder->statusText(), QStringLiteral("Transcribing voice note..."));
        r->transcriber.answer(TranscriptionResult::failure(QStringLiteral("No model.")));
        QVERIFY(QTest::qWaitFor([&] { return !r->recorder->isTranscribing(); }, defaultWaitMs));
        QCOMPARE(r->recorder->statusText(), QStringLiteral("Transcription failed: No model."));
        QVERIFY(QTest::qWaitFor([&] { return !r->recorder->recordingStatusMessage(); }, defaultWaitMs));
    }

    // Whoever takes the text may put up a status of its own (the polish does);
    // the recorder must not wipe it out after handing the text on.
    void aStatusSetByTheTakerOfTheTextStays()
    {
        const auto r = rig();
        r->recorder->onTranscriptionComplete = [&r](const QString &) {
            r->recorder->setStatusMessage(QStringLiteral("Polishing text with AI..."), false);
        };
        r->transcriber.autoAnswer = FakeTranscriber::text(QStringLiteral("words"));
        QSignalSpy finished(r->recorder.get(), &RecordingTranscribeViewModel::transcriptionFinished);
        record(*r->recorder);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(r->recorder->statusText(), QStringLiteral("Polishing text with AI..."));
    }

    // The input may refuse at once, or after the recording state already
    // showed (the sound server is asked in the background): either way the
    // reason is told, the recording ends and nothing is left to transcribe.
    void aFailedStartIsReported_data()
    {
        QTest::addColumn<bool>("late");
        QTest::addColumn<QList<bool>>("recordingStates");
        QTest::newRow("refused at once") << false << QList<bool>{};
        QTest::newRow("refused after the start showed") << true << QList<bool>{true, false};
    }

    void aFailedStartIsReported()
    {
        QFETCH(bool, late);
        QFETCH(QList<bool>, recordingStates);
        const auto r = rig();
        const QString reason = QStringLiteral("No audio input device is available.");
        (late ? r->script.lateStartError : r->script.startError) = reason;
        QList<bool> states;
        connect(r->recorder.get(), &RecordingTranscribeViewModel::isRecordingChanged, this,
                [&states](bool on) { states.append(on); });
        const QStringList before = recordings();
        r->recorder->toggleRecording();
        QTRY_COMPARE(r->recorder->statusText(), QStringLiteral("Unable to start recording: ") + reason);
        QVERIFY(!r->recorder->isRecording());
        QCOMPARE(states, recordingStates);
        r->recorder->stopRecording();
        QTest::qWait(50);
        QCOMPARE(r->transcriber.requests.size(), 0);
        QVERIFY(!r->recorder->isTranscribing());
        QCOMPARE(recordings(), before);
    }

    // A slip of the key between two dictations neither holds up nor reorders
    // the texts around it.
    void aSlipBetweenDictationsKeepsTheOrder()
    {
        const auto r = rig();
        r->script.seconds = 1.0;
        record(*r->recorder);
        r->script.seconds = 0.2;
        record(*r->recorder);
        r->script.seconds = 1.0;
        record(*r->recorder);
        QTRY_COMPARE(r->transcriber.requests.size(), 2);
        r->transcriber.answer(FakeTranscriber::text(QStringLiteral("third")), 1);
        r->transcriber.answer(FakeTranscriber::text(QStringLiteral("first")));
        QTRY_COMPARE(r->delivered, QStringList({"first", "third"}));
        QVERIFY(!r->recorder->isTranscribing());
    }

    void theDictionaryAppliesToTheText()
    {
        QTemporaryDir dir;
        auto store = Store::open(dir.filePath(QStringLiteral("test.store")));
        QVERIFY(store);
        FakeVoiceSettings settings;
        auto dictionary = std::make_unique<DictionaryViewModel>(**store, &settings);
        QVERIFY(dictionary->addEntry(QStringLiteral("teh"), QStringLiteral("the"), false, true));
        const auto r = rig(dictionary.get());
        r->transcriber.autoAnswer = FakeTranscriber::text(QStringLiteral("teh end"));
        record(*r->recorder);
        QTRY_COMPARE(r->delivered.size(), 1);
        dictionary.reset();
        record(*r->recorder);
        QTRY_COMPARE(r->delivered.size(), 2);
        QCOMPARE(r->delivered, QStringList({"the end", "teh end"}));
    }

    void statusesClearThemselves()
    {
        const auto r = rig();
        QCOMPARE(r->recorder->statusClearInterval(), 3000);
        r->recorder->setStatusClearInterval(300);
        r->recorder->setStatusMessage(QStringLiteral("first"));
        QTest::qWait(200);
        QElapsedTimer sinceSecond;
        sinceSecond.start();
        r->recorder->setStatusMessage(QStringLiteral("second"));
        QTest::qWait(200);
        // The second status restarted the clock: it stands for its whole interval,
        // judged where the machine let this thread look within it (timers never
        // fire early).
        if (sinceSecond.elapsed() < 300)
            QCOMPARE(r->recorder->statusText(), QStringLiteral("second"));
        QVERIFY(QTest::qWaitFor([&] { return !r->recorder->recordingStatusMessage(); }, defaultWaitMs));
        r->recorder->setStatusMessage(QStringLiteral("stays"), false);
        QTest::qWait(450);
        QCOMPARE(r->recorder->statusText(), QStringLiteral("stays"));
    }
};

QTEST_MAIN(TestRecordingTranscribeViewModel)
#include "TestRecordingTranscribeViewModel.moc"
