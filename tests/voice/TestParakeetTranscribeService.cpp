#include "AudioFixtures.h"
#include "FutureWait.h"
#include "TestHttpServer.h"
#include "TinyModelGenerator.h"

#include "voice/ParakeetTranscribeService.h"
#include "voice/WavFile.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestParakeetTranscribeService : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_model;
    QString m_tone;
    QString m_empty;

    static QUrl url(const QString &path) { return QUrl::fromLocalFile(path); }

    ModelDownloadSource source(ParakeetModelVersion version, const QByteArray &bytes) const
    {
        const QString id = TranscribeModelType::parakeet(version).modelID();
        return {id,
                QStringLiteral("ggml-org/parakeet-GGUF"),
                id + QStringLiteral(".bin"),
                bytes.size(),
                QCryptographicHash::Sha1,
                QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()};
    }

    // An engine over its own models folder, with the given versions' model
    // files already in place under the names the sources give them.
    std::unique_ptr<ParakeetTranscribeService> engine(const QString &folder, const QList<ModelDownloadSource> &sources,
                                                      const QList<ParakeetModelVersion> &placed)
    {
        auto made = std::make_unique<ParakeetTranscribeService>(folder, sources);
        made->setThreadCount(1);
        for (const ParakeetModelVersion version : placed) {
            const std::optional<ModelDownloadSource> listed = ModelDownloadSource::find(
                TranscribeModelType::parakeet(version).modelID(), sources);
            QDir().mkpath(made->cacheFolder(version));
            QFile file(made->cacheFolder(version) + QLatin1Char('/')
                       + (listed ? listed->fileName : QStringLiteral("model.bin")));
            if (!file.open(QIODevice::WriteOnly) || file.write(m_model) != m_model.size())
                qFatal("could not place a model");
        }
        return made;
    }

    static QString describe(const ParakeetTranscribeService::Transcription &result)
    {
        return result ? QString() : result.error().description();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("QuillovaneTests"));
        QCoreApplication::setApplicationName(QStringLiteral("TestParakeetTranscribeService"));
        const QString model = m_dir.filePath(QStringLiteral("parakeet.bin"));
        QVERIFY(TinyModelGenerator::writeParakeet(model));
        QFile file(model);
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_model = file.readAll();
        m_tone = m_dir.filePath(QStringLiteral("tone.wav"));
        m_empty = m_dir.filePath(QStringLiteral("empty.wav"));
        QVERIFY(AudioFixtures::tone(m_tone, 1.5));
        QVERIFY(AudioFixtures::silence(m_empty, 0.0));
    }

    void cleanup() { QSettings().remove(ModelDownloadSource::hubBaseURLKey); }

    void transcribesARecordingEndToEnd_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("seconds");
        QTest::newRow("tone") << m_tone << 1.5;
        if (AudioFixtures::speechAvailable()) {
            const QString speech = m_dir.filePath(QStringLiteral("speech.wav"));
            QVERIFY(AudioFixtures::speech(speech, QStringLiteral("Remember to buy bread.")));
            QTest::newRow("speech") << speech << WavFile::read(speech)->duration();
        }
    }

    void transcribesARecordingEndToEnd()
    {
        QFETCH(QString, file);
        QFETCH(double, seconds);
        QTemporaryDir models;
        const auto parakeet = engine(models.path(), {}, {ParakeetModelVersion::v3});
        const auto result = waitFor(parakeet->transcribe(url(file), ParakeetModelVersion::v3));

        QVERIFY2(result, qPrintable(describe(result)));
        QVERIFY(result->success);
        QVERIFY(!result->text.isEmpty());
        QVERIFY(result->confidence > 0.0f && result->confidence <= 1.0f);
        QCOMPARE(result->duration, seconds);
        QVERIFY(result->processingTime > 0.0);
        QCOMPARE(result->sourceURL, std::optional<QUrl>(url(file)));
        QCOMPARE(result->error, std::nullopt);
    }

    // The recogniser keeps the last audio it heard; an empty recording must not
    // be answered with the text of the one before.
    void anEmptyRecordingHearsNothingOfThePreviousOne()
    {
        QTemporaryDir models;
        const auto parakeet = engine(models.path(), {}, {ParakeetModelVersion::v3});
        QVERIFY(!waitFor(parakeet->transcribe(url(m_tone), ParakeetModelVersion::v3))->text.isEmpty());

        const auto result = waitFor(parakeet->transcribe(url(m_empty), ParakeetModelVersion::v3));
        QVERIFY(result);
        QVERIFY(result->success);
        QCOMPARE(result->text, QString());
        QCOMPARE(result->confidence, 0.0f);
        QCOMPARE(result->duration, 0.0);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>("description");
        QTest::newRow("audio file missing") << m_dir.filePath(QStringLiteral("gone.wav")) << m_model
                                            << QStringLiteral("Could not find the audio file at gone.wav.");
        QTest::newRow("model never downloaded")
            << m_tone << QByteArray() << QStringLiteral("This model does not support managed downloads inside the app.");
        QTest::newRow("model file cut short")
            << m_tone << m_model.left(m_model.size() - 3)
            << QStringLiteral("The model file model.bin is incomplete. Download the model again.");
        QTest::newRow("model of another kind")
            << m_tone << QByteArray(5000, 'z')
            << QStringLiteral("The model file model.bin is not a model this application can load.");
        const QString wrongRate = m_dir.filePath(QStringLiteral("cd.wav"));
        QVERIFY(WavFile::write(wrongRate, std::vector<int16_t>(4410, 0), 44100, 1));
        QTest::newRow("recording at another rate")
            << wrongRate << m_model << QStringLiteral("The audio file cd.wav is not recorded at 16 kHz.");
    }

    void failures()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, model);
        QFETCH(QString, description);
        QTemporaryDir models;
        ParakeetTranscribeService parakeet(models.path(), {});
        if (!model.isEmpty()) {
            QDir().mkpath(parakeet.cacheFolder(ParakeetModelVersion::v2));
            QFile placed(parakeet.cacheFolder(ParakeetModelVersion::v2) + QStringLiteral("/model.bin"));
            QVERIFY(placed.open(QIODevice::WriteOnly) && placed.write(model) == model.size());
        }
        const auto result = waitFor(parakeet.transcribe(url(file), ParakeetModelVersion::v2));
        QVERIFY(!result);
        QCOMPARE(result.error().description(), description);
    }

    // A version whose files are missing is fetched first, once; a version in
    // place, or already loaded, is not fetched again.
    void fetchesOnlyWhatIsMissing()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply("/ggml-org/parakeet-GGUF/resolve/main/parakeet-v3.bin",
                        CannedReply::text(m_model, "application/octet-stream"));
        QSettings().setValue(ModelDownloadSource::hubBaseURLKey, server.baseUrl());
        QTemporaryDir models;
        const auto parakeet = engine(models.path(), {source(ParakeetModelVersion::v3, m_model)}, {});

        const auto first = waitFor(parakeet->transcribe(url(m_tone), ParakeetModelVersion::v3));
        QVERIFY2(first && first->success, qPrintable(describe(first)));
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(QFile::exists(parakeet->cacheFolder(ParakeetModelVersion::v3) + QStringLiteral("/parakeet-v3.bin")));

        QVERIFY(waitFor(parakeet->transcribe(url(m_tone), ParakeetModelVersion::v3)));
        QCOMPARE(waitFor(parakeet->fetchModel(ParakeetModelVersion::v3)),
                 ModelDownloader::Result(parakeet->cacheFolder(ParakeetModelVersion::v3)));
        QCOMPARE(server.requests().size(), 1);

        QVERIFY(waitFor(parakeet->fetchModel(ParakeetModelVersion::v3, true)));
        QCOMPARE(server.requests().size(), 2);
    }

    void aFailedFetchFailsTheTranscription()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply("/ggml-org/parakeet-GGUF/resolve/main/parakeet-v3.bin",
                        CannedReply::text("tampered", "application/octet-stream"));
        QSettings().setValue(ModelDownloadSource::hubBaseURLKey, server.baseUrl());
        QTemporaryDir models;
        const auto parakeet = engine(models.path(), {source(ParakeetModelVersion::v3, m_model)}, {});

        const auto result = waitFor(parakeet->transcribe(url(m_tone), ParakeetModelVersion::v3));
        QVERIFY(!result);
        QCOMPARE(result.error().description(), QStringLiteral("Downloaded assets could not be validated. Try again."));
        QCOMPARE(QDir(parakeet->cacheFolder(ParakeetModelVersion::v3)).entryList(QDir::Files), QStringList());
    }

    void reusesTheLoadedVersion()
    {
        QTemporaryDir models;
        const auto parakeet = engine(models.path(), {}, {ParakeetModelVersion::v3});
        QVERIFY(waitFor(parakeet->prepareManager(ParakeetModelVersion::v3)));

        QVERIFY(QDir(parakeet->cacheFolder(ParakeetModelVersion::v3)).removeRecursively());
        const auto result = waitFor(parakeet->transcribe(url(m_tone), ParakeetModelVersion::v3));
        QVERIFY2(result && result->success, qPrintable(describe(result)));
    }

    void anotherVersionReplacesTheLoadedOne()
    {
        QTemporaryDir models;
        const auto parakeet = engine(models.path(), {}, {ParakeetModelVersion::v2, ParakeetModelVersion::v3});
        QVERIFY(waitFor(parakeet->transcribe(url(m_tone), ParakeetModelVersion::v2)));
        QVERIFY(waitFor(parakeet->transcribe(url(m_tone), ParakeetModelVersion::v3)));

        QVERIFY(QDir(parakeet->cacheFolder(ParakeetModelVersion::v2)).removeRecursively());
        QVERIFY(!waitFor(parakeet->transcribe(url(m_tone), ParakeetModelVersion::v2)));
        QVERIFY(waitFor(parakeet->transcribe(url(m_tone), ParakeetModelVersion::v3)));
    }

    void aFailedPreparationKeepsTheLoadedVersion()
    {
        QTemporaryDir models;
        const auto parakeet = engine(models.path(), {}, {ParakeetModelVersion::v3});
        QVERIFY(waitFor(parakeet->prepareManager(ParakeetModelVersion::v3)));
        QVERIFY(!waitFor(parakeet->prepareManager(ParakeetModelVersion::v2)));

        QVERIFY(QDir(parakeet->cacheFolder(ParakeetModelVersion::v3)).removeRecursively());
        QVERIFY(waitFor(parakeet->transcribe(url(m_tone), ParakeetModelVersion::v3)));
    }

    void clearingTheCacheUnloads()
    {
        QTemporaryDir models;
        const auto parakeet = engine(models.path(), {}, {ParakeetModelVersion::v3});
        waitFor(parakeet->clearCache());
        QVERIFY(waitFor(parakeet->prepareManager(ParakeetModelVersion::v3)));
        waitFor(parakeet->clearCache());

        QVERIFY(QDir(parakeet->cacheFolder(ParakeetModelVersion::v3)).removeRecursively());
        QVERIFY(!waitFor(parakeet->transcribe(url(m_tone), ParakeetModelVersion::v3)));
    }

    void checksTheFetchedFiles_data()
    {
        QTest::addColumn<QByteArray>("placed");
        QTest::addColumn<QByteArray>("listed");
        QTest::addColumn<bool>("whole");
        QByteArray flipped = m_model;
        flipped[flipped.size() - 1] = char(flipped.at(flipped.size() - 1) ^ 1);
        QTest::newRow("as listed") << m_model << m_model << true;
        QTest::newRow("one byte changed") << flipped << m_model << false;
        QTest::newRow("listed model is another")
            << m_model.left(m_model.size() - 4) << m_model.left(m_model.size() - 4) << false;
        QTest::newRow("nothing fetched") << QByteArray() << m_model << false;
    }

    void checksTheFetchedFiles()
    {
        QFETCH(QByteArray, placed);
        QFETCH(QByteArray, listed);
        QFETCH(bool, whole);
        QTemporaryDir models;
        ParakeetTranscribeService parakeet(models.path(), {source(ParakeetModelVersion::v2, listed)});
        if (!placed.isEmpty()) {
            QDir().mkpath(parakeet.cacheFolder(ParakeetModelVersion::v2));
            QFile file(parakeet.cacheFolder(ParakeetModelVersion::v2) + QStringLiteral("/parakeet-v2.bin"));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(placed) == placed.size());
        }
        QCOMPARE(waitFor(parakeet.checkModel(ParakeetModelVersion::v2)), whole);
    }

    void eachVersionHasItsOwnCacheFolder()
    {
        ParakeetTranscribeService parakeet(QStringLiteral("/models"), {});
        QCOMPARE(parakeet.cacheFolder(ParakeetModelVersion::v2), QStringLiteral("/models/parakeet/v2"));
        QCOMPARE(parakeet.cacheFolder(ParakeetModelVersion::v3), QStringLiteral("/models/parakeet/v3"));
    }
};

QTEST_GUILESS_MAIN(TestParakeetTranscribeService)
#include "TestParakeetTranscribeService.moc"
