#include "AudioFixtures.h"
#include "FakeVoiceSettings.h"
#include "FutureWait.h"
#include "TinyModelGenerator.h"

#include "voice/OnDeviceTranscribeService.h"
#include "voice/ParakeetTranscribeService.h"
#include "voice/TranscribeModelsViewModel.h"
#include "voice/TranscribeServiceRouter.h"
#include "voice/WhisperTranscribeService.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestTranscribeServiceRouter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_tone;

    struct Rig {
        QTemporaryDir folder;
        FakeVoiceSettings settings;
        std::unique_ptr<WhisperTranscribeService> whisper;
        std::unique_ptr<ParakeetTranscribeService> parakeet;
        OnDeviceTranscribeService onDevice;
        std::unique_ptr<TranscribeModelsViewModel> models;
        std::unique_ptr<TranscribeServiceRouter> router;
    };

    // The models named are on the machine (tiny generated files); the default
    // is stored before the manager is made.
    std::unique_ptr<Rig> rig(const QStringList &onMachine, const QString &defaultId, bool linkManager = true)
    {
        auto r = std::make_unique<Rig>();
        const QString models = r->folder.filePath(QStringLiteral("models"));
        r->whisper = std::make_unique<WhisperTranscribeService>(models, QList<ModelDownloadSource>{});
        r->parakeet = std::make_unique<ParakeetTranscribeService>(models, QList<ModelDownloadSource>{});
        r->whisper->setThreadCount(1);
        r->parakeet->setThreadCount(1);
        QJsonObject cache;
        for (const QString &id : onMachine) {
            if (id == QLatin1String("whisper-tiny")) {
                const QString folder = r->whisper->variantFolder(WhisperModelVariant::tiny);
                QDir().mkpath(folder);
                if (!TinyModelGenerator::writeWhisper(folder + QStringLiteral("/ggml-tiny.bin"),
                                                      TinyModelGenerator::WhisperVoice::oneWord))
                    qFatal("no whisper model");
                cache.insert(id,
                             QJsonObject{{QStringLiteral("status"), QStringLiteral("ready")},
                                         {QStringLiteral("modelFolderName"), folder},
                                         {QStringLiteral("language"), QStringLiteral("xx")}});
            } else if (id == QLatin1String("whisper-base")) {
                // Recorded as ready, but its folder holds no model file.
                const QString folder = r->whisper->variantFolder(WhisperModelVariant::base);
                QDir().mkpath(folder);
                cache.insert(id,
                             QJsonObject{{QStringLiteral("status"), QStringLiteral("ready")},
                                         {QStringLiteral("modelFolderName"), folder}});
            } else {
                const QString folder = r->parakeet->cacheFolder(ParakeetModelVersion::v3);
                QDir().mkpath(folder);
                if (!TinyModelGenerator::writeParakeet(folder + QStringLiteral("/model.bin")))
                    qFatal("no parakeet model");
            }
        }
        QSettings().setValue(TranscribeModelsViewModel::stateCacheKey,
                             QJsonDocument(cache).toJson(QJsonDocument::Compact));
        QSettings().setValue(TranscribeModelsViewModel::defaultModelKey, defaultId);
        r->models = std::make_unique<TranscribeModelsViewModel>(
            &r->settings, TranscribeModelsViewModel::Engines{r->whisper.get(), r->parakeet.get()});
        r->router = std::make_unique<TranscribeServiceRouter>(
            TranscribeServiceRouter::Engines{r->whisper.get(), r->parakeet.get(), &r->onDevice});
        if (linkManager)
            r->router->setTranscribeModelsViewModel(r->models.get());
        r->router->setSystemSettingViewModel(&r->settings);
        return r;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("QuillovaneTests"));
        QCoreApplication::setApplicationName(QStringLiteral("TestTranscribeServiceRouter"));
        m_tone = m_dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(AudioFixtures::tone(m_tone, 1.5));
    }

    void init() { QSettings().clear(); }

    void dispatches_data()
    {
        QTest::addColumn<QStringList>("onMachine");
        QTest::addColumn<QString>("defaultId");
        QTest::addColumn<QString>("resolved");
        QTest::addColumn<QString>("error"); // empty: success

        const QString noModel = TranscribeServiceRouter::noModelInstalledText;
        QTest::newRow("Whisper default, unknown language detected") << QStringList{"whisper-tiny"} << "whisper-tiny"
                                                                    << "whisper-tiny"
                                                                    << "";
        QTest::newRow("Parakeet default") << QStringList{"parakeet-v3"} << "parakeet-v3"
                                          << "parakeet-v3"
                                          << "";
        QTest::newRow("default not downloaded: a downloaded model instead")
            << QStringList{"whisper-tiny"} << "parakeet-v3"
            << "whisper-tiny"
            << "";
        QTest::newRow("on-device default: a downloaded model instead")
            << QStringList{"parakeet-v3"} << "apple-intelligence"
            << "parakeet-v3"
            << "";
        QTest::newRow("nothing downloaded") << QStringList{} << "parakeet-v3"
                                            << "" << noModel;
        QTest::newRow("on-device default, nothing downloaded") << QStringList{} << "apple-intelligence"
                                                               << "" << noModel;
        QTest::newRow("engine failure") << QStringList{"whisper-base"} << "whisper-base"
                                        << "whisper-base"
                                        << "The model folder openai_whisper-base holds no model file.";
    }

    void dispatches()
    {
        QFETCH(QStringList, onMachine);
        QFETCH(QString, defaultId);
        QFETCH(QString, resolved);
        QFETCH(QString, error);
        const auto r = rig(onMachine, defaultId);

        const std::optional<TranscribeModel> model = r->router->resolveConfiguredModel();
        QCOMPARE(model ? model->id : QString(), resolved);

        const TranscriptionResult result = waitFor(r->router->transcribe(QUrl::fromLocalFile(m_tone)));
        if (error.isEmpty()) {
            QVERIFY2(result.success, qPrintable(result.error.value_or(QString())));
            QCOMPARE(result.sourceURL, std::optional(QUrl::fromLocalFile(m_tone)));
            if (resolved.startsWith(QLatin1String("whisper")))
                QVERIFY2(result.text.contains(QLatin1String(TinyModelGenerator::spokenWord), Qt::CaseInsensitive),
                         qPrintable(result.text));
        } else {
            QVERIFY(!result.success);
            QCOMPARE(result.text, QString());
            QCOMPARE(result.error.value_or(QString()), error);
            // Failures made by the router carry no file.
            QCOMPARE(result.sourceURL, std::nullopt);
        }
    }

    void withoutTheManagerNothingIsConfigured()
    {
        const auto r = rig({QStringLiteral("parakeet-v3")}, QStringLiteral("parakeet-v3"), false);
        QCOMPARE(r->router->resolveConfiguredModel(), std::nullopt);
        const TranscriptionResult result = waitFor(r->router->transcribe(QUrl::fromLocalFile(m_tone)));
        QCOMPARE(result, TranscriptionResult::failure(TranscribeServiceRouter::noModelConfiguredText));
    }

    void aMissingRecordingFailsInTheEngine()
    {
        const auto r = rig({QStringLiteral("parakeet-v3")}, QStringLiteral("parakeet-v3"));
        const TranscriptionResult result = waitFor(
            r->router->transcribe(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("gone.wav")))));
        QVERIFY(!result.success);
        QCOMPARE(result.error, std::optional(QStringLiteral("Could not find the audio file at gone.wav.")));
    }
};

QTEST_GUILESS_MAIN(TestTranscribeServiceRouter)
#include "TestTranscribeServiceRouter.moc"
