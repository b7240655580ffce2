#include "AudioFixtures.h"
#include "FutureWait.h"
#include "TinyModelGenerator.h"

#include "voice/WavFile.h"
#include "voice/WhisperTranscribeService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Kind = WhisperTranscribeService::ServiceError::Kind;

class TestWhisperTranscribeService : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_modelFolder; // a generated model under the name "tiny-a"
    QString m_otherFolder; // another one, "tiny-b"
    QString m_silence;
    QString m_tone;

    QUrl url(const QString &path) { return QUrl::fromLocalFile(path); }

    QString makeModelFolder(const QString &name, unsigned seed)
    {
        const QString folder = m_dir.filePath(name);
        QDir().mkpath(folder);
        if (!TinyModelGenerator::writeWhisper(folder + QStringLiteral("/ggml-model.bin"), seed % 2 ? TinyModelGenerator::WhisperVoice::oneWord : TinyModelGenerator::WhisperVoice::random, seed))
            qFatal("could not write a model");
        return folder;
    }

    static WhisperTranscribeService::Transcription transcribe(WhisperTranscribeService &engine, const QUrl &file,
                                                              const QString &name, std::optional<QString> folder,
                                                              std::optional<QString> language = std::nullopt)
    {
        return waitFor(engine.transcribeFile(file, name, folder, language));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_modelFolder = makeModelFolder(QStringLiteral("tiny-a"), 1);
        m_otherFolder = makeModelFolder(QStringLiteral("tiny-b"), 2);
        m_silence = m_dir.filePath(QStringLiteral("silence.wav"));
        m_tone = m_dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(AudioFixtures::silence(m_silence, 1.0));
        QVERIFY(AudioFixtures::tone(m_tone, 1.5));
    }

    void transcribesEndToEnd()
    {
        const QString speech = m_dir.filePath("speech.wav");
        QVERIFY(AudioFixtures::speech(speech, "hello world, this is a test of speech"));
        for (unsigned seed = 1; seed < 4; ++seed) {
            const QString folder = makeModelFolder(QString("seed%1").arg(seed), seed);
            WhisperTranscribeService engine(m_dir.filePath(QStringLiteral("models")));
            for (const QString &f : {m_tone, m_silence, speech, speech}) {
                for (const char *lang : {"en", "auto"}) {
                const auto result = transcribe(engine, url(f), QString("seed%1").arg(seed), folder, QString(lang));
                QVERIFY2(result.has_value(), qPrintable(result ? QString() : result.error().description()));
                qDebug() << seed << f.section('/', -1) << lang << result->success << result->text << result->processingTime;
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestWhisperTranscribeService)
#include "TestWhisperTranscribeService.moc"
