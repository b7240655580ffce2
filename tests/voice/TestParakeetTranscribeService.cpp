#include "AudioFixtures.h"
#include "FutureWait.h"
#include "TinyModelGenerator.h"

#include "voice/ParakeetTranscribeService.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TestParakeetTranscribeService : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void smoke()
    {
        const QString models = m_dir.filePath("models");
        ParakeetTranscribeService engine(models, {});
        QDir().mkpath(engine.cacheFolder("v3"));
        QVERIFY(TinyModelGenerator::writeParakeet(engine.cacheFolder("v3") + "/model.bin"));
        const QString speech = m_dir.filePath("speech.wav");
        QVERIFY(AudioFixtures::speech(speech, "hello world this is a test"));
        for (int i = 0; i < 3; ++i) {
            const auto r = waitFor(engine.transcribe(QUrl::fromLocalFile(speech), "v3"));
            QVERIFY2(r.has_value(), qPrintable(r ? QString() : r.error().description()));
            qDebug() << r->success << r->text << r->confidence << r->duration << r->processingTime;
        }
    }
};

QTEST_GUILESS_MAIN(TestParakeetTranscribeService)
#include "TestParakeetTranscribeService.moc"
