#include "AudioFixtures.h"
#include "FutureWait.h"

#include "voice/OnDeviceTranscribeService.h"

#include <QTemporaryDir>
#include <QtTest>

using Kind = OnDeviceTranscribeService::ServiceError::Kind;

class TestOnDeviceTranscribeService : public QObject
{
    Q_OBJECT

private slots:
    // The system version test comes first, so even a missing file or an unknown
    // locale fails the same way.
    void everyCallReportsTheMissingTranscriber_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QString>("locale");
        QTest::newRow("recording") << true << QStringLiteral("en-US");
        QTest::newRow("missing file") << false << QStringLiteral("en-US");
        QTest::newRow("empty locale") << true << QString();
    }

    void everyCallReportsTheMissingTranscriber()
    {
        QFETCH(bool, fileExists);
        QFETCH(QString, locale);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("note.wav"));
        if (fileExists)
            QVERIFY(AudioFixtures::tone(file, 0.5));

        const auto result = waitFor(OnDeviceTranscribeService::shared().transcribe(QUrl::fromLocalFile(file), locale));
        QVERIFY(!result);
        QCOMPARE(result.error().kind, Kind::transcriberNotInitialized);
        QCOMPARE(result.error().description(), QStringLiteral("Transcriber not initialized."));
    }

    void errorTexts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("description");
        QTest::newRow("missing audio file") << int(Kind::missingAudioFile) << QStringLiteral("a.wav")
                                            << QStringLiteral("Could not find the audio file at a.wav.");
        QTest::newRow("locale not supported")
            << int(Kind::localeNotSupported) << QStringLiteral("en-US")
            << QStringLiteral("Language 'en-US' is not supported by Apple Speech Recognition.");
        QTest::newRow("locale not installed")
            << int(Kind::localeNotInstalled) << QStringLiteral("de-DE")
            << QStringLiteral("Language 'de-DE' is not installed. Assets need to be downloaded.");
        QTest::newRow("recognition failed") << int(Kind::recognitionFailed) << QStringLiteral("busy")
                                            << QStringLiteral("Apple Intelligence transcription failed: busy");
        QTest::newRow("permission denied")
            << int(Kind::permissionDenied) << QString()
            << QStringLiteral("Speech recognition permission is required to use Apple Intelligence transcription.");
    }

    void errorTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, detail);
        QFETCH(QString, description);
        QCOMPARE((OnDeviceTranscribeService::ServiceError{Kind(kind), detail}.description()), description);
    }
};

QTEST_GUILESS_MAIN(TestOnDeviceTranscribeService)
#include "TestOnDeviceTranscribeService.moc"
