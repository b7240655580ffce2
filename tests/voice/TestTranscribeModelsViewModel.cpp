#include "FakeVoiceSettings.h"
#include "FutureWait.h"
#include "StdoutCapture.h"
#include "TestHttpServer.h"
#include "TinyModelGenerator.h"

#include "voice/ParakeetTranscribeService.h"
#include "voice/TranscribeModelsViewModel.h"
#include "voice/WhisperTranscribeService.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

using State = TranscribeModel::DownloadState;

namespace {
const QString parakeetRepoPath = QStringLiteral("/ggml-org/parakeet-GGUF");
const QString parakeetFile = QStringLiteral("parakeet-tdt-0.6b-v3-f16.bin");
const QString parakeetListingPath = QStringLiteral("/api/models/ggml-org/parakeet-GGUF/tree/main");
const QString whisperFilePath = QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin");
} // namespace

class TestTranscribeModelsViewModel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_fixtures;
    QByteArray m_whisperModel;
    QByteArray m_parakeetModel;

    // Engines over their own models folder, with download sources for the test
    // models: Whisper tiny listed with its SHA-1, Parakeet v3 with its digest on
    // the hub.
    struct Rig {
        QTemporaryDir folder;
        std::unique_ptr<WhisperTranscribeService> whisper;
        std::unique_ptr<ParakeetTranscribeService> parakeet;
        FakeVoiceSettings settings;

        std::unique_ptr<TranscribeModelsViewModel> manager()
        {
            return std::make_unique<TranscribeModelsViewModel>(
                &settings, TranscribeModelsViewModel::Engines{whisper.get(), parakeet.get()});
        }
        QString models() const { return folder.filePath(QStringLiteral("models")); }
    };

    // A transfer that receives nothing for `transferTimeout` ends as timed out:
    // short only where a row makes the server stall, since on a busy machine
    // a local server's ordinary reply may pause longer than a short limit.
    std::unique_ptr<Rig> rig(std::chrono::milliseconds transferTimeout = std::chrono::seconds(60)) const
    {
        auto made = std::make_unique<Rig>();
        const QList<ModelDownloadSource> sources = {
            {QStringLiteral("whisper-tiny"), QStringLiteral("ggerganov/whisper.cpp"), QStringLiteral("ggml-tiny.bin"),
             m_whisperModel.size(), QCryptographicHash::Sha1,
             QCryptographicHash::hash(m_whisperModel, QCryptographicHash::Sha1).toHex()},
            {QStringLiteral("parakeet-v3"),
             QStringLiteral("ggml-org/parakeet-GGUF"),
             parakeetFile,
             0,
             QCryptographicHash::Sha256,
             {},
             true},
        };
        made->whisper = std::make_unique<WhisperTranscribeService>(made->models(), sources);
        made->parakeet = std::make_unique<ParakeetTranscribeService>(made->models(), sources);
        made->whisper->setThreadCount(1);
        made->parakeet->setThreadCount(1);
        made->whisper->downloader().setTransferTimeout(transferTimeout);
        made->parakeet->downloader().setTransferTimeout(transferTimeout);
        return made;
    }

    static QByteArray listing(const QByteArray &model)
    {
        return QStringLiteral(R"([{"type":"file","path":"README.md","size":10},)"
                              R"({"type":"file","path":"%1","size":%2,"lfs":{"oid":"%3","size":%2,"pointerSize":134}}])")
            .arg(parakeetFile)
            .arg(model.size())
            .arg(QString::fromLatin1(QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex()))
            .toUtf8();
    }

    static void storeCache(const QByteArray &json)
    {
        QSettings().setValue(TranscribeModelsViewModel::stateCacheKey, json);
    }

    static QJsonObject storedCache()
    {
        return QJsonDocument::fromJson(QSettings().value(TranscribeModelsViewModel::stateCacheKey).toByteArray()).object();
    }

    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("QuillovaneTests"));
        QCoreApplication::setApplicationName(QStringLiteral("TestTranscribeModelsViewModel"));
        const QString whisper = m_fixtures.filePath(QStringLiteral("whisper.bin"));
        const QString parakeet = m_fixtures.filePath(QStringLiteral("parakeet.bin"));
        QVERIFY(TinyModelGenerator::writeWhisper(whisper, TinyModelGenerator::WhisperVoice::random));
        QVERIFY(TinyModelGenerator::writeParakeet(parakeet));
        QFile w(whisper), p(parakeet);
        QVERIFY(w.open(QIODevice::ReadOnly) && p.open(QIODevice::ReadOnly));
        m_whisperModel = w.readAll();
        m_parakeetModel = p.readAll();
    }

    void init() { QSettings().clear(); }

    // --- restoring ------------------------------------------------------------

    void restoresStoredStates()
    {
        auto r = rig();
        const QString folder = r->whisper->variantFolder(WhisperModelVariant::small);
        QVERIFY(QDir().mkpath(folder));
        storeCache(QStringLiteral(R"({"whisper-small":{"status":"ready","modelFolderName":"%1","language":"de"},)"
                                  R"("whisper-base":{"status":"ready"},)"
                                  R"("whisper-tiny":{"status":"failed"},)"
                                  R"("whisper-medium":{"status":"failed","message":"Gone."},)"
                                  R"("apple-intelligence":{"status":"missing"},)"
                                  R"("no-such-model":{"status":"ready"}})")
                       .arg(folder)
                       .toUtf8());
        const auto manager = r->manager();

        const auto small = *manager->model(QStringLiteral("whisper-small"));
        QCOMPARE(small.downloadState, State::ready());
        QCOMPARE(small.modelFolderName, std::optional(folder));
        QCOMPARE(small.selectedLanguage, std::optional(QStringLiteral("de")));
        QCOMPARE(manager->model(QStringLiteral("whisper-base"))->downloadState, State::missing());
        QCOMPARE(manager->model(QStringLiteral("whisper-tiny"))->downloadState,
                 State::failed(QStringLiteral("Download failed.")));
        QCOMPARE(manager->model(QStringLiteral("whisper-medium"))->downloadState, State::failed(QStringLiteral("Gone.")));
        QCOMPARE(manager->model(QStringLiteral("apple-intelligence"))->downloadState, State::external());
        QCOMPARE(manager->models().size(), TranscribeModel::catalog().size());

        // Entries that name no managed model survive the next write.
        manager->setModelLanguage(QStringLiteral("fr"), QStringLiteral("whisper-small"));
        QTRY_COMPARE(storedCache().value(QStringLiteral("whisper-small")).toObject().value(QStringLiteral("language")),
                     QJsonValue(QStringLiteral("fr")));
        const QJsonObject cache = storedCache();
        QVERIFY(cache.contains(QStringLiteral("no-such-model")));
        QCOMPARE(cache.value(QStringLiteral("whisper-small")).toObject(),
                 QJsonObject({{QStringLiteral("status"), QStringLiteral("ready")},
                              {QStringLiteral("modelFolderName"), folder},
                              {QStringLiteral("language"), QStringLiteral("fr")}}));
    }

    void aDamagedCacheIsDroppedWhole_data()
    {
        QTest::addColumn<QByteArray>("cache");
        QTest::newRow("unknown status") << QByteArray(
            R"({"whisper-tiny":{"status":"ready","modelFolderName":"/x"},"whisper-base":{"status":"paused"}})");
        QTest::newRow("missing status") << QByteArray(R"({"whisper-tiny":{"language":"de"}})");
        QTest::newRow("not JSON") << QByteArray("{whisper");
        QTest::newRow("null member") << QByteArray(R"({"whisper-tiny":{"status":"failed","message":null}})");
    }

    void aDamagedCacheIsDroppedWhole()
    {
        QFETCH(QByteArray, cache);
        storeCache(cache);
        auto r = rig();
        const auto manager = r->manager();
        QCOMPARE(manager->model(QStringLiteral("whisper-tiny"))->downloadState, State::missing());
        QCOMPARE(manager->model(QStringLiteral("whisper-tiny"))->selectedLanguage, std::nullopt);
    }

    // No download outlives its process, and a model whose folder is gone is not
    // on the machine.
    void staleAndMissingStatesStartOver()
    {
        auto r = rig();
        const QString parakeetFolder = r->parakeet->cacheFolder(ParakeetModelVersion::v3);
        QVERIFY(writeFile(parakeetFolder + QLatin1Char('/') + parakeetFile + QStringLiteral(".part"), "half"));
        storeCache(QStringLiteral(R"({"parakeet-v3":{"status":"downloading"},)"
                                  R"("whisper-tiny":{"status":"checking"},)"
                                  R"("whisper-small":{"status":"ready","modelFolderName":"%1"}})")
                       .arg(r->folder.filePath(QStringLiteral("gone")))
                       .toUtf8());
        const auto manager = r->manager();
        QCOMPARE(manager->model(QStringLiteral("parakeet-v3"))->downloadState, State::missing());
        QCOMPARE(manager->model(QStringLiteral("whisper-tiny"))->downloadState, State::missing());
        QCOMPARE(manager->model(QStringLiteral("whisper-small"))->downloadState, State::missing());
        QCOMPARE(QDir(parakeetFolder).entryList(QDir::Files), QStringList());
    }

    // --- the default model ------------------------------------------------------

    void resolvesTheDefault_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("placeParakeetV2");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing stored") << QVariant() << false << "parakeet-v3";
        QTest::newRow("empty") << QVariant(QString()) << false << "parakeet-v3";
        QTest::newRow("on-device analyser") << QVariant("apple-intelligence") << false << "parakeet-v3";
        QTest::newRow("parakeet v2, never obtainable") << QVariant("parakeet-v2") << false << "parakeet-v3";
        QTest::newRow("parakeet v2 placed by hand") << QVariant("parakeet-v2") << true << "parakeet-v2";
        QTest::newRow("a Whisper model") << QVariant("whisper-tiny") << false << "whisper-tiny";
        QTest::newRow("an unknown id") << QVariant("whisper-huge") << false << "parakeet-v3";
    }

    void resolvesTheDefault()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, placeParakeetV2);
        QFETCH(QString, expected);
        if (stored.isValid())
            QSettings().setValue(TranscribeModelsViewModel::defaultModelKey, stored);
        auto r = rig();
        if (placeParakeetV2)
            QVERIFY(writeFile(r->parakeet->cacheFolder(ParakeetModelVersion::v2) + QStringLiteral("/model.bin"),
                              m_parakeetModel));
        const auto manager = r->manager();
        QCOMPARE(manager->defaultModelId(), expected);
        QCOMPARE(manager->model(QStringLiteral("parakeet-v2"))->downloadState,
                 placeParakeetV2 ? State::ready() : State::missing());
        // The resolved id is not written back: the user's stored choice stays.
        QCOMPARE(QSettings().value(TranscribeModelsViewModel::defaultModelKey), stored);
    }

    // Saving the settings file waits for its lock and syncs it to the disk; a
    // busy disk or another process holding the lock must not hold the window.
    void aChangeDoesNotWaitForTheSettingsFile()
    {
        auto r = rig();
        const auto manager = r->manager();
        QSettings().sync();
        std::atomic<bool> holding = false;
        std::atomic<bool> released = false;
        std::atomic<bool> release = false;
        std::thread holder([&] {
            QLockFile lock(QSettings().fileName() + QStringLiteral(".lock"));
            holding = lock.lock();
            for (int waited = 0; waited < 3000 && !release; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            released = true;
        });
        QTRY_VERIFY(holding);
        manager->setDefaultModel(*manager->model(QStringLiteral("whisper-base")));
        const bool returnedWhileHeld = !released;
        release = true;
        holder.join();
        QVERIFY2(returnedWhileHeld, "the change waited for the settings file");
        QTRY_COMPARE(QSettings().value(TranscribeModelsViewModel::defaultModelKey).toString(),
                     QStringLiteral("whisper-base"));
    }

    void settingTheDefaultStoresItAndPreloads()
    {
        auto r = rig();
        r->settings.preload = true;
        const auto manager = r->manager();
        QSignalSpy changed(manager.get(), &TranscribeModelsViewModel::defaultModelIdChanged);
        StdoutCapture console;
        manager->setDefaultModel(*manager->model(QStringLiteral("parakeet-v3")));
        manager->setDefaultModel(*manager->model(QStringLiteral("whisper-base")));
        QCOMPARE(changed.size(), 1);
        QTRY_COMPARE(QSettings().value(TranscribeModelsViewModel::defaultModelKey).toString(),
                     QStringLiteral("whisper-base"));
        QCOMPARE(console.finish(),
                 QStringList{QStringLiteral("Model not downloaded yet. Please download the model first.")});
    }

    // --- downloads --------------------------------------------------------------

    void downloads_data()
    {
        QTest::addColumn<QString>("modelId");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("stateText"); // empty: ready, "missing": missing
        QTest::addColumn<QString>("alert");

        const QString invalid = QStringLiteral("Model validation failed.");
        const QString invalidAlert = QStringLiteral("Downloaded assets could not be validated. Try again.");
        const QString offline = QStringLiteral(
            "You appear to be offline. Connect to the internet and try downloading again.");
        const QString timedOut = QStringLiteral(
            "Connection to the model registry timed out. Verify your proxy/VPN settings and retry.");
        for (const QString id : {QStringLiteral("whisper-tiny"), QStringLiteral("parakeet-v3")}) {
            const QByteArray name = id.toUtf8();
            QTest::newRow(name + ": success") << id << "success"
                                              << ""
                                              << "";
            QTest::newRow(name + ": wrong digest") << id << "tampered" << invalid << invalidAlert;
            QTest::newRow(name + ": truncated") << id << "truncated"
                                                << "any"
                                                << "any";
            QTest::newRow(name + ": offline") << id << "offline" << offline << offline;
            QTest::newRow(name + ": time-out") << id << "stall" << timedOut << timedOut;
            QTest::newRow(name + ": cancelled") << id << "cancel"
                                                << "missing"
                                                << "";
        }
        QTest::newRow("parakeet-v3: no digest on the hub") << "parakeet-v3"
                                                           << "no digest" << invalid << invalidAlert;
    }

    void downloads()
    {
        QFETCH(QString, modelId);
        QFETCH(QString, outcome);
        QFETCH(QString, stateText);
        QFETCH(QString, alert);
        const bool parakeet = modelId.startsWith(QLatin1String("parakeet"));
        const QByteArray model = parakeet ? m_parakeetModel : m_whisperModel;
        const QByteArray filePath =
            (parakeet ? parakeetRepoPath + QStringLiteral("/resolve/main/") + parakeetFile : whisperFilePath).toUtf8();

        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply(parakeetListingPath.toUtf8(),
                        CannedReply::json(outcome == QLatin1String("no digest") ? QByteArray(
                                              R"([{"type":"file","path":"parakeet-tdt-0.6b-v3-f16.bin","size":5}])")
                                                                                : listing(model)));
        CannedReply file = CannedReply::text(model, "application/octet-stream");
        if (outcome == QLatin1String("tampered"))
            file = CannedReply::text(QByteArray(model).replace(100, 4, "XXXX"), "application/octet-stream");
        else if (outcome == QLatin1String("truncated"))
            file = CannedReply::misbehave(CannedReply::Behaviour::closeMidReply), file.body = model;
        else if (outcome == QLatin1String("stall") || outcome == QLatin1String("cancel"))
            file = CannedReply::misbehave(CannedReply::Behaviour::stall);
        server.setReply(filePath, file);
        QString hub = server.baseUrl();
        if (outcome == QLatin1String("offline")) {
            TestHttpServer closed;
            QVERIFY(closed.start());
            hub = closed.baseUrl(); // nobody listens there once it is gone
        }
        QSettings().setValue(ModelDownloadSource::hubBaseURLKey, hub);

        auto r = outcome == QLatin1String("stall") ? rig(std::chrono::milliseconds(400)) : rig();
        const auto manager = r->manager();
        manager->setOfflineCheck([&] { return outcome == QLatin1String("offline"); });
        QList<qint64> received;
        connect(manager.get(), &TranscribeModelsViewModel::downloadProgressChanged, this,
                [&](const QString &id, qint64 bytes, qint64) {
                    QCOMPARE(id, modelId);
                    received.append(bytes);
                });

        QFuture<void> done = manager->downloadModel(*manager->model(modelId));
        QCOMPARE(manager->model(modelId)->downloadState, State::downloading());
        if (outcome == QLatin1String("cancel")) {
            QVERIFY(server.waitForRequests(parakeet ? 2 : 1));
            manager->cancelDownload(modelId);
        }
        waitFor(done);

        const TranscribeModel after = *manager->model(modelId);
        const QString folder = parakeet ? r->parakeet->cacheFolder(ParakeetModelVersion::v3)
                                        : r->whisper->variantFolder(WhisperModelVariant::tiny);
        QVERIFY(!manager->downloadProgress(modelId));
        if (stateText.isEmpty()) {
            QVERIFY2(
                after.downloadState == State::ready(),
                qPrintable(
                    QStringLiteral("state %1: %2").arg(int(after.downloadState.kind)).arg(after.downloadState.message)));
            QVERIFY(!manager->activeError());
            QVERIFY(!received.isEmpty());
            QVERIFY(std::is_sorted(received.begin(), received.end()));
            QCOMPARE(received.last(), qint64(model.size()));
            QCOMPARE(after.modelFolderName.value_or(QString()), parakeet ? QString() : folder);
            QTRY_COMPARE(storedCache().value(modelId).toObject().value(QStringLiteral("status")).toString(),
                         QStringLiteral("ready"));
            return;
        }
        // Nothing of a failed or cancelled download stays on disk.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
        if (stateText == QLatin1String("missing")) {
            QCOMPARE(after.downloadState, State::missing());
            QVERIFY(!manager->activeError());
            return;
        }
        QCOMPARE(after.downloadState.kind, State::Kind::failed);
        QVERIFY(manager->activeError());
        if (stateText != QLatin1String("any")) {
            QCOMPARE(after.downloadState.message, stateText);
            QCOMPARE(manager->activeError()->message, alert);
        } else {
            QCOMPARE(manager->activeError()->message, after.downloadState.message);
        }
        QTRY_COMPARE(storedCache().value(modelId).toObject().value(QStringLiteral("message")).toString(),
                     after.downloadState.message);
    }

    void modelsWithoutManagedDownloadsAreRefused_data()
    {
        QTest::addColumn<QString>("modelId");
        QTest::newRow("on-device analyser") << "apple-intelligence";
        QTest::newRow("parakeet v2") << "parakeet-v2";
    }

    void modelsWithoutManagedDownloadsAreRefused()
    {
        QFETCH(QString, modelId);
        auto r = rig();
        const auto manager = r->manager();
        const TranscribeModel before = *manager->model(modelId);
        waitFor(manager->downloadModel(before));
        QCOMPARE(*manager->model(modelId), before);
        QCOMPARE(manager->activeError()->message,
                 QStringLiteral("This model does not support managed downloads inside the app."));
    }

    // --- removal ----------------------------------------------------------------

    void removal_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("removed");
        QTest::newRow("inside the models folder") << "inside" << true;
        QTest::newRow("already gone") << "gone" << true;
        QTest::newRow("outside the models folder") << "outside" << false;
        QTest::newRow("a link inside pointing outside") << "link" << false;
        QTest::newRow("a link to a folder outside") << "link parent" << false;
    }

    void removal()
    {
        QFETCH(QString, where);
        QFETCH(bool, removed);
        auto r = rig();
        const QString outside = r->folder.filePath(QStringLiteral("elsewhere"));
        QVERIFY(writeFile(outside + QStringLiteral("/keep.bin"), "precious"));
        QString folder = r->whisper->variantFolder(WhisperModelVariant::tiny);
        if (where == QLatin1String("inside"))
            QVERIFY(writeFile(folder + QStringLiteral("/ggml-tiny.bin"), m_whisperModel));
        else if (where == QLatin1String("outside"))
            folder = outside;
        else if (where == QLatin1String("link")) {
            QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
            QVERIFY(QFile::link(outside, folder));
        } else if (where == QLatin1String("link parent")) {
            const QString linked = r->models() + QStringLiteral("/linked");
            QVERIFY(QDir().mkpath(r->models()));
            QVERIFY(QFile::link(r->folder.path(), linked));
            folder = linked + QStringLiteral("/elsewhere");
        }
        storeCache(QStringLiteral(R"({"whisper-tiny":{"status":"ready","modelFolderName":"%1"}})").arg(folder).toUtf8());
        const auto manager = r->manager();
        QCOMPARE(manager->model(QStringLiteral("whisper-tiny"))->downloadState,
                 where == QLatin1String("gone") ? State::missing() : State::ready());

        manager->deleteModel(*manager->model(QStringLiteral("whisper-tiny")));

        QVERIFY(QFile::exists(outside + QStringLiteral("/keep.bin")));
        const TranscribeModel after = *manager->model(QStringLiteral("whisper-tiny"));
        if (removed) {
            QCOMPARE(after.downloadState, State::missing());
            QCOMPARE(after.modelFolderName, std::nullopt);
            QVERIFY(!QFileInfo::exists(folder));
            QVERIFY(!manager->activeError());
        } else {
            QCOMPARE(after.downloadState, State::ready());
            QCOMPARE(after.modelFolderName, std::optional(folder));
            QVERIFY(manager->activeError()->message.startsWith(QStringLiteral("Failed to remove Whisper Tiny. ")));
        }
    }

    void removingAParakeetModelEmptiesItsCacheFolder()
    {
        auto r = rig();
        const QString folder = r->parakeet->cacheFolder(ParakeetModelVersion::v3);
        QVERIFY(writeFile(folder + QLatin1Char('/') + parakeetFile, m_parakeetModel));
        const auto manager = r->manager();
        QCOMPARE(manager->model(QStringLiteral("parakeet-v3"))->downloadState, State::ready());
        manager->deleteModel(*manager->model(QStringLiteral("parakeet-v3")));
        QCOMPARE(manager->model(QStringLiteral("parakeet-v3"))->downloadState, State::missing());
        QVERIFY(!QFileInfo::exists(folder));
    }

    // --- telling the views -----------------------------------------------------

    // A model's row and the voice bar redraw when they hear of a change: once
    // for a change, and not at all for one that leaves the model as it was.
    void aChangeIsToldOnceAndNoChangeNotAtAll_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("modelId");
        QTest::addColumn<int>("told");
        const QString whisper = QStringLiteral("whisper-tiny");
        const QString parakeet = QStringLiteral("parakeet-v3");
        QTest::newRow("a language chosen") << ""
                                           << "language de" << whisper << 1;
        QTest::newRow("the same language again") << "language de"
                                                 << "language de" << whisper << 0;
        QTest::newRow("another language") << "language de"
                                          << "language fr" << whisper << 1;
        QTest::newRow("a chosen language cleared") << "language de"
                                                   << "no language" << whisper << 1;
        QTest::newRow("no language cleared") << ""
                                             << "no language" << whisper << 0;
        QTest::newRow("a model on disk removed") << "on disk"
                                                 << "delete" << parakeet << 1;
        QTest::newRow("a missing model removed") << ""
                                                 << "delete" << parakeet << 0;
    }

    void aChangeIsToldOnceAndNoChangeNotAtAll()
    {
        QFETCH(QString, before);
        QFETCH(QString, change);
        QFETCH(QString, modelId);
        QFETCH(int, told);
        auto r = rig();
        if (before == QLatin1String("on disk"))
            QVERIFY(writeFile(r->parakeet->cacheFolder(ParakeetModelVersion::v3) + QLatin1Char('/') + parakeetFile,
                              m_parakeetModel));
        const auto manager = r->manager();
        const auto make = [&](const QString &step) {
            if (step.startsWith(QLatin1String("language ")))
                manager->setModelLanguage(step.mid(9), modelId);
            else if (step == QLatin1String("no language"))
                manager->setModelLanguage(std::nullopt, modelId);
            else if (step == QLatin1String("delete"))
                manager->deleteModel(*manager->model(modelId));
        };
        make(before);
        const TranscribeModel was = *manager->model(modelId);
        QSignalSpy modelChanged(manager.get(), &TranscribeModelsViewModel::modelChanged);
        QSignalSpy modelsChanged(manager.get(), &TranscribeModelsViewModel::modelsChanged);

        make(change);

        QCOMPARE(*manager->model(modelId) == was, told == 0);
        QCOMPARE(modelChanged.size(), told);
        QCOMPARE(modelsChanged.size(), told);
        if (told)
            QCOMPARE(modelChanged.first().first().toString(), modelId);
        QVERIFY(!manager->activeError());
    }

    // --- languages --------------------------------------------------------------

    void whisperIsOfferedOnlyKnownLanguages()
    {
        const QList<LanguageOption> offered = TranscribeModelsViewModel::languages(QStringLiteral("whisper-small"));
        const QList<LanguageOption> listed = LanguageUtils::languages(QStringLiteral("whisper-small"));
        QCOMPARE(offered.first().id, QStringLiteral("auto"));
        QVERIFY(offered.size() < listed.size());
        for (const LanguageOption &option : listed) {
            const bool known = option.id == QLatin1String("auto")
                || TranscribeModelsViewModel::whisperLanguage(option.id) == std::optional(option.id);
            QCOMPARE(offered.contains(option), known);
        }
        QCOMPARE(TranscribeModelsViewModel::languages(QStringLiteral("parakeet-v3")),
                 LanguageUtils::languages(QStringLiteral("parakeet-v3")));
    }

    void unknownLanguagesFallBackToDetection_data()
    {
        QTest::addColumn<QVariant>("selected");
        QTest::addColumn<QVariant>("handedOn");
        QTest::addColumn<int>("consoleLines");
        QTest::newRow("none") << QVariant() << QVariant() << 0;
        QTest::newRow("auto") << QVariant("auto") << QVariant("auto") << 0;
        QTest::newRow("known") << QVariant("de") << QVariant("de") << 0;
        QTest::newRow("empty") << QVariant(QString()) << QVariant("auto") << 1;
        QTest::newRow("unknown") << QVariant("xx") << QVariant("auto") << 1;
    }

    void unknownLanguagesFallBackToDetection()
    {
        QFETCH(QVariant, selected);
        QFETCH(QVariant, handedOn);
        QFETCH(int, consoleLines);
        const auto optional = [](const QVariant &v) { return v.isValid() ? std::optional(v.toString()) : std::nullopt; };
        StdoutCapture console;
        QCOMPARE(TranscribeModelsViewModel::whisperLanguage(optional(selected)), optional(handedOn));
        QCOMPARE(console.finish().size(), consoleLines);
    }

    // --- preloading -------------------------------------------------------------

    void preloadingSwapsTheLoadedModel()
    {
        auto r = rig();
        const QString whisperFolder = r->whisper->variantFolder(WhisperModelVariant::tiny);
        QVERIFY(writeFile(whisperFolder + QStringLiteral("/ggml-tiny.bin"), m_whisperModel));
        QVERIFY(writeFile(r->parakeet->cacheFolder(ParakeetModelVersion::v3) + QStringLiteral("/model.bin"),
                          m_parakeetModel));
        storeCache(
            QStringLiteral(R"({"whisper-tiny":{"status":"ready","modelFolderName":"%1"}})").arg(whisperFolder).toUtf8());
        const auto manager = r->manager();
        QSignalSpy preloading(manager.get(), &TranscribeModelsViewModel::isPreloadingChanged);

        StdoutCapture console;
        waitFor(manager->preloadModel(*manager->model(QStringLiteral("whisper-tiny"))));
        QCOMPARE(manager->currentlyLoadedModelId(), std::optional(QStringLiteral("whisper-tiny")));
        waitFor(manager->preloadModel(*manager->model(QStringLiteral("parakeet-v3"))));
        QCOMPARE(manager->currentlyLoadedModelId(), std::optional(QStringLiteral("parakeet-v3")));
        QVERIFY(!manager->isPreloading());
        QCOMPARE(preloading.size(), 4);
        QCOMPARE(console.finish(),
                 QStringList({QStringLiteral("Whisper model preloaded successfully"),
                              QStringLiteral("Unloading previously loaded model: Whisper Tiny"),
                              QStringLiteral("Whisper model unloaded"),
                              QStringLiteral("Parakeet model preloaded successfully")}));
    }
};

QTEST_GUILESS_MAIN(TestTranscribeModelsViewModel)
#include "TestTranscribeModelsViewModel.moc"
