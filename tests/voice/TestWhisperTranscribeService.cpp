#include "AudioFixtures.h"
#include "FutureWait.h"
#include "TestHttpServer.h"
#include "TinyModelGenerator.h"

#include "voice/WavFile.h"
#include "voice/WhisperTranscribeService.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <omp.h>
#include <unistd.h>

using Voice = TinyModelGenerator::WhisperVoice;

class TestWhisperTranscribeService : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_speaking; // a model folder whose model hears the spoken word in anything
    QString m_quiet; // one whose model hears nothing
    QString m_damaged; // one whose model file is cut short
    QString m_tone;
    QString m_silence;
    QString m_empty;

    static QUrl url(const QString &path) { return QUrl::fromLocalFile(path); }

    QString modelFolder(const QString &name, Voice voice, unsigned seed = 1)
    {
        const QString folder = m_dir.filePath(name);
        QDir().mkpath(folder);
        if (!TinyModelGenerator::writeWhisper(folder + QStringLiteral("/ggml-model.bin"), voice, seed))
            qFatal("could not write a model");
        return folder;
    }

    // A copy of the speaking model that a test may delete.
    QString disposableCopy(QTemporaryDir &dir)
    {
        const QString folder = dir.filePath(QStringLiteral("copy"));
        QDir().mkpath(folder);
        QFile::copy(m_speaking + QStringLiteral("/ggml-model.bin"), folder + QStringLiteral("/ggml-model.bin"));
        return folder;
    }

    static WhisperTranscribeService::Transcription transcribe(WhisperTranscribeService &engine, const QString &file,
                                                              WhisperModelVariant variant,
                                                              const std::optional<QString> &folder,
                                                              const std::optional<QString> &language = std::nullopt)
    {
        return waitFor(engine.transcribeFile(url(file), variant, folder, language));
    }

    static QString describe(const WhisperTranscribeService::Transcription &result)
    {
        return result ? result->error.value_or(QString()) : result.error().description();
    }

    static bool heardTheWord(const WhisperTranscribeService::Transcription &result)
    {
        if (!result || !result->success)
            return false;
        const QStringList words = result->text.split(QLatin1Char(' '));
        return !words.isEmpty() && words.count(QLatin1String(TinyModelGenerator::spokenWord)) == words.size();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("QuillovaneTests"));
        QCoreApplication::setApplicationName(QStringLiteral("TestWhisperTranscribeService"));

        m_speaking = modelFolder(QStringLiteral("speaking"), Voice::oneWord);
        m_quiet = modelFolder(QStringLiteral("quiet"), Voice::random, 2);
        m_damaged = modelFolder(QStringLiteral("damaged"), Voice::oneWord);
        QFile::resize(m_damaged + QStringLiteral("/ggml-model.bin"), 1000000);
        m_tone = m_dir.filePath(QStringLiteral("tone.wav"));
        m_silence = m_dir.filePath(QStringLiteral("silence.wav"));
        m_empty = m_dir.filePath(QStringLiteral("empty.wav"));
        QVERIFY(AudioFixtures::tone(m_tone, 1.5));
        QVERIFY(AudioFixtures::silence(m_silence, 1.0));
        QVERIFY(AudioFixtures::silence(m_empty, 0.0));
    }

    void cleanup() { QSettings().remove(ModelDownloadSource::hubBaseURLKey); }

    void transcribesARecordingEndToEnd_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("tone") << m_tone;
        QTest::newRow("silence") << m_silence;
        if (AudioFixtures::speechAvailable()) {
            const QString speech = m_dir.filePath(QStringLiteral("speech.wav"));
            QVERIFY(AudioFixtures::speech(speech, QStringLiteral("Remember to buy bread and call the office.")));
            QTest::newRow("speech") << speech;
        }
    }

    void transcribesARecordingEndToEnd()
    {
        QFETCH(QString, file);
        WhisperTranscribeService engine(m_dir.filePath(QStringLiteral("models")));
        engine.setThreadCount(1);
        const auto result = transcribe(engine, file, WhisperModelVariant::tiny, m_speaking);

        QVERIFY2(heardTheWord(result), qPrintable(describe(result)));
        QCOMPARE(result->confidence, 1.0f);
        QCOMPARE(result->duration, 0.0);
        QVERIFY(result->processingTime > 0.0);
        QCOMPARE(result->sourceURL, std::optional<QUrl>(url(file)));
        QCOMPARE(result->error, std::nullopt);
    }

    void hearingNothingIsAnEmptyResult()
    {
        WhisperTranscribeService engine(m_dir.filePath(QStringLiteral("models")));
        engine.setThreadCount(1);
        const auto result = transcribe(engine, m_tone, WhisperModelVariant::base, m_quiet);

        QVERIFY(result);
        QCOMPARE(result->success, false);
        QCOMPARE(result->text, QString());
        QCOMPARE(result->error, std::optional<QString>(QStringLiteral("Empty transcription result")));
        QCOMPARE(result->confidence, 0.0f);
        QCOMPARE(result->duration, 0.0);
        QVERIFY(result->processingTime > 0.0);
        QCOMPARE(result->sourceURL, std::optional<QUrl>(url(m_tone)));
    }

    // The recogniser keeps the last audio it heard; an empty recording must not
    // be answered with the text of the one before.
    void anEmptyRecordingHearsNothingOfThePreviousOne()
    {
        WhisperTranscribeService engine(m_dir.filePath(QStringLiteral("models")));
        engine.setThreadCount(1);
        QVERIFY(heardTheWord(transcribe(engine, m_tone, WhisperModelVariant::tiny, m_speaking)));

        const auto result = transcribe(engine, m_empty, WhisperModelVariant::tiny, m_speaking);
        QVERIFY(result);
        QCOMPARE(result->success, false);
        QCOMPARE(result->error, std::optional<QString>(QStringLiteral("Empty transcription result")));
    }

    void languages_data()
    {
        QTest::addColumn<std::optional<QString>>("language");
        QTest::addColumn<QString>("failure");
        QTest::newRow("none") << std::optional<QString>() << QString();
        QTest::newRow("detected") << std::optional<QString>(QStringLiteral("auto")) << QString();
        QTest::newRow("German") << std::optional<QString>(QStringLiteral("de")) << QString();
        QTest::newRow("unknown code") << std::optional<QString>(QStringLiteral(
            "xx")) << QStringLiteral("Whisper transcription failed: The language \"xx\" is not supported by Whisper.");
    }

    void languages()
    {
        QFETCH(std::optional<QString>, language);
        QFETCH(QString, failure);
        WhisperTranscribeService engine(m_dir.filePath(QStringLiteral("models")));
        engine.setThreadCount(1);
        const auto result = transcribe(engine, m_tone, WhisperModelVariant::tiny, m_speaking, language);
        if (failure.isEmpty()) {
            QVERIFY2(heardTheWord(result), qPrintable(describe(result)));
        } else {
            QVERIFY(!result);
            QCOMPARE(result.error().kind, WhisperTranscribeService::ServiceError::Kind::transcriptionFailed);
            QCOMPARE(result.error().description(), failure);
        }
    }

    void failures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<std::optional<QString>>("folder");
        QTest::addColumn<QString>("description");

        QTest::newRow("audio file missing")
            << m_dir.filePath(QStringLiteral("gone.wav")) << std::optional<QString>(m_speaking)
            << QStringLiteral("Could not find the audio file at gone.wav.");
        QTest::newRow("model not downloaded")
            << m_tone << std::optional<QString>()
            << QStringLiteral("Failed to load Whisper model: Model has not been downloaded. Please download the model "
                              "from Settings first.");
        const QString gone = m_dir.filePath(QStringLiteral("removed-folder"));
        QTest::newRow("model folder removed")
            << m_tone << std::optional<QString>(gone)
            << QStringLiteral("Failed to load Whisper model: Model folder not found at ") + gone;
        const QString bare = m_dir.filePath(QStringLiteral("bare"));
        QDir().mkpath(bare);
        QTest::newRow("folder without a model")
            << m_tone << std::optional<QString>(bare) << QStringLiteral("The model folder bare holds no model file.");
        QTest::newRow("model file cut short")
            << m_tone << std::optional<QString>(m_damaged)
            << QStringLiteral("The model file ggml-model.bin is incomplete. Download the model again.");

        const QString stereo = m_dir.filePath(QStringLiteral("cd.wav"));
        QVERIFY(WavFile::write(stereo, std::vector<int16_t>(4410, 0), 44100, 1));
        QTest::newRow("recording at another rate")
            << stereo << std::optional<QString>(m_speaking)
            << QStringLiteral("Whisper transcription failed: The audio file cd.wav is not recorded at 16 kHz.");
    }

    void failures()
    {
        QFETCH(QString, file);
        QFETCH(std::optional<QString>, folder);
        QFETCH(QString, description);
        WhisperTranscribeService engine(m_dir.filePath(QStringLiteral("models")));
        engine.setThreadCount(1);
        const auto result = transcribe(engine, file, WhisperModelVariant::small, folder);
        QVERIFY(!result);
        QCOMPARE(result.error().description(), description);
    }

    // The recogniser's threads sleep as soon as they have nothing to do: spinning
    // instead, after each of the thousands of steps of a transcription, they kept
    // the window's thread from a processor, and on a busy machine the very thread
    // they waited for, so that a transcription took many times as long. How they
    // wait is fixed as the process starts, by what the runtime then read.
    void recogniserThreadsSleepWhenIdle()
    {
        // The runtime tells its settings on the standard error only.
        QTemporaryFile told;
        QVERIFY(told.open());
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        QVERIFY(saved >= 0);
        ::dup2(told.handle(), STDERR_FILENO);
        omp_display_env(1);
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        told.seek(0);
        const QString settings = QString::fromUtf8(told.readAll());
        static const QRegularExpression spinning(QStringLiteral("GOMP_SPINCOUNT = '(\\d+)'"));
        const QRegularExpressionMatch spins = spinning.match(settings);
        QVERIFY2(spins.hasMatch(), qPrintable(settings));
        QCOMPARE(spins.captured(1), QStringLiteral("0"));
    }

    // Once loaded, a variant is served from memory: its folder is not looked at
    // again, not even when it is gone.
    void reusesTheLoadedModel()
    {
        QTemporaryDir scratch;
        const QString copy = disposableCopy(scratch);
        WhisperTranscribeService engine(m_dir.filePath(QStringLiteral("models")));
        engine.setThreadCount(1);
        QVERIFY(waitFor(engine.loadModel(WhisperModelVariant::medium, copy)));

        QVERIFY(QDir(copy).removeRecursively());
        QVERIFY(heardTheWord(transcribe(engine, m_tone, WhisperModelVariant::medium, copy)));
        QVERIFY(heardTheWord(transcribe(engine, m_tone, WhisperModelVariant::medium, std::nullopt)));
    }

    void anotherVariantReplacesTheLoadedOne()
    {
        QTemporaryDir scratch;
        const QString copy = disposableCopy(scratch);
        WhisperTranscribeService engine(m_dir.filePath(QStringLiteral("models")));
        engine.setThreadCount(1);
        QVERIFY(waitFor(engine.loadModel(WhisperModelVariant::medium, copy)));
        QVERIFY(waitFor(engine.loadModel(WhisperModelVariant::base, m_quiet)));

        QVERIFY(QDir(copy).removeRecursively());
        const auto result = transcribe(engine, m_tone, WhisperModelVariant::medium, copy);
        QVERIFY(!result);
        QCOMPARE(result.error().kind, WhisperTranscribeService::ServiceError::Kind::modelLoadFailed);
    }

    void aFailedLoadKeepsTheLoadedModel()
    {
        QTemporaryDir scratch;
        const QString copy = disposableCopy(scratch);
        WhisperTranscribeService engine(m_dir.filePath(QStringLiteral("models")));
        engine.setThreadCount(1);
        QVERIFY(waitFor(engine.loadModel(WhisperModelVariant::medium, copy)));
        QVERIFY(!waitFor(engine.loadModel(WhisperModelVariant::largeV2, m_damaged)));

        QVERIFY(QDir(copy).removeRecursively());
        QVERIFY(heardTheWord(transcribe(engine, m_tone, WhisperModelVariant::medium, copy)));
    }

    void clearingTheCacheUnloads()
    {
        QTemporaryDir scratch;
        const QString copy = disposableCopy(scratch);
        WhisperTranscribeService engine(m_dir.filePath(QStringLiteral("models")));
        engine.setThreadCount(1);
        waitFor(engine.clearCache()); // with nothing loaded: nothing to do
        QVERIFY(waitFor(engine.loadModel(WhisperModelVariant::medium, copy)));
        waitFor(engine.clearCache());

        QVERIFY(QDir(copy).removeRecursively());
        QVERIFY(!transcribe(engine, m_tone, WhisperModelVariant::medium, copy));
    }

    // Calls made together run one after the other on the engine's thread: each
    // gets its own segments, even while they switch the loaded model.
    void overlappingCallsKeepTheirResultsApart()
    {
        WhisperTranscribeService engine(m_dir.filePath(QStringLiteral("models")));
        engine.setThreadCount(1);
        auto first = engine.transcribeFile(url(m_tone), WhisperModelVariant::tiny, m_speaking, std::nullopt);
        auto second = engine.transcribeFile(url(m_silence), WhisperModelVariant::base, m_quiet, std::nullopt);
        auto third = engine.transcribeFile(url(m_silence), WhisperModelVariant::tiny, m_speaking, std::nullopt);
        auto fourth = engine.transcribeFile(url(m_empty), WhisperModelVariant::tiny, m_speaking, std::nullopt);

        const auto one = waitFor(first);
        const auto two = waitFor(second);
        const auto three = waitFor(third);
        const auto four = waitFor(fourth);
        QVERIFY(heardTheWord(one));
        QCOMPARE(one->sourceURL, std::optional<QUrl>(url(m_tone)));
        QVERIFY(two && !two->success && two->text.isEmpty());
        QCOMPARE(two->sourceURL, std::optional<QUrl>(url(m_silence)));
        QVERIFY(heardTheWord(three));
        QCOMPARE(three->text, one->text);
        QVERIFY(four && !four->success && four->text.isEmpty());
    }

    void downloadsAVariantIntoItsFolder()
    {
        QFile model(m_speaking + QStringLiteral("/ggml-model.bin"));
        QVERIFY(model.open(QIODevice::ReadOnly));
        const QByteArray bytes = model.readAll();
        const ModelDownloadSource source{
            QStringLiteral("whisper-tiny"),  QStringLiteral("ggerganov/whisper.cpp"),
            QStringLiteral("ggml-tiny.bin"), bytes.size(),
            QCryptographicHash::Sha1,        QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()};
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply("/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin",
                        CannedReply::text(bytes, "application/octet-stream"));
        QSettings().setValue(ModelDownloadSource::hubBaseURLKey, server.baseUrl());

        QTemporaryDir models;
        WhisperTranscribeService engine(models.path(), {source});
        engine.setThreadCount(1);
        const auto folder = waitFor(engine.downloadModel(WhisperModelVariant::tiny));
        QVERIFY2(folder, qPrintable(folder ? QString() : folder.error().description()));
        QCOMPARE(*folder, models.path() + QStringLiteral("/whisper/openai_whisper-tiny"));
        QVERIFY(heardTheWord(transcribe(engine, m_tone, WhisperModelVariant::tiny, *folder)));

        const auto unlisted = waitFor(engine.downloadModel(WhisperModelVariant::base));
        QVERIFY(!unlisted);
        QCOMPARE(unlisted.error().description(),
                 QStringLiteral("This model does not support managed downloads inside the app."));
        QCOMPARE(server.requests().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestWhisperTranscribeService)
#include "TestWhisperTranscribeService.moc"
