#include "AITestSupport.h"
#include "FaultySecretStore.h"
#include "StoreFixture.h"
#include "TestHttpServer.h"

#include "ai/AIServiceViewModel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

AIServiceInstance storedService(AIServiceProvider provider, bool isDefault, qint64 ageSeconds)
{
    AIServiceInstance s(provider, std::nullopt, std::nullopt, QStringLiteral("key"), std::nullopt, isDefault);
    s.createdAt = QDateTime::currentDateTime().addSecs(-ageSeconds);
    s.updatedAt = s.createdAt;
    return s;
}

QList<bool> defaultFlags(const QList<AIServiceInstance> &services)
{
    QList<bool> flags;
    for (const AIServiceInstance &s : services)
        flags << s.isDefault;
    return flags;
}

} // namespace

class TestAIServiceViewModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<StoreFixture> m_fixture;

    QList<AIServiceInstance> storedRows()
    {
        return m_fixture->store().fetchServices().value_or(QList<AIServiceInstance>{});
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<StoreFixture>();
        QVERIFY(m_fixture->isValid());
    }

    void onDeviceEntry()
    {
        AIServiceViewModel registry(m_fixture->store());
        const AIServiceInstance entry = registry.appleIntelligenceService();
        QCOMPARE(entry.provider(), AIServiceProvider::appleIntelligence);
        QCOMPARE(entry.modelName, QStringLiteral("apple-intelligence"));
        QCOMPARE(entry.endpointURL.value_or(QStringLiteral("absent")), QString());
        QCOMPARE(entry.apiKey, QString());
        QVERIFY(!entry.name);
        QCOMPARE(registry.selectedProvider(), AIServiceProvider::openAI);
    }

    // This system has no on-device model, so only a stored service can become the
    // default at launch.
    void defaultAtLaunch_data()
    {
        QTest::addColumn<QList<bool>>("storedDefaults"); // newest first
        QTest::addColumn<QList<bool>>("expected");

        QTest::newRow("none stored") << QList<bool>{} << QList<bool>{};
        QTest::newRow("one, not default") << QList<bool>{false} << QList<bool>{true};
        QTest::newRow("several, none default") << QList<bool>{false, false, false} << QList<bool>{true, false, false};
        QTest::newRow("several, an older one default")
            << QList<bool>{false, false, true} << QList<bool>{false, false, true};
    }

    void defaultAtLaunch()
    {
        QFETCH(QList<bool>, storedDefaults);
        QFETCH(QList<bool>, expected);

        for (int i = 0; i < storedDefaults.size(); ++i)
            QVERIFY(m_fixture->store().insert(storedService(AIServiceProvider::ollama, storedDefaults[i], 10 * (i + 1))));

        AIServiceViewModel registry(m_fixture->store());
        QVERIFY(!registry.appleIntelligenceService().isDefault);
        QCOMPARE(defaultFlags(registry.services()), expected);
        QCOMPARE(defaultFlags(storedRows()), expected);
        QCOMPARE(registry.defaultService().has_value(), !expected.isEmpty());
    }

    void failedDefaultSaveChangesNothing()
    {
        QVERIFY(m_fixture->store().insert(storedService(AIServiceProvider::gemini, false, 10)));
        QVERIFY(m_fixture->breakWrites(QStringLiteral("AIServiceInstance")));
        StdoutCapture console;
        AIServiceViewModel registry(m_fixture->store());
        QVERIFY(console.finish().join('\n').contains(QStringLiteral("Failed to ensure default exists: ")));
        QCOMPARE(defaultFlags(registry.services()), QList<bool>{false});
        QVERIFY(!registry.defaultService());
    }

    void storedOnDeviceRowsAreCleanedUp()
    {
        QVERIFY(m_fixture->store().insert(storedService(AIServiceProvider::appleIntelligence, true, 30)));
        QVERIFY(m_fixture->store().insert(storedService(AIServiceProvider::appleIntelligence, false, 20)));
        QVERIFY(m_fixture->store().insert(storedService(AIServiceProvider::openAI, false, 10)));

        StdoutCapture console;
        AIServiceViewModel registry(m_fixture->store());
        QVERIFY(console.finish().contains(QStringLiteral("Cleaned up 2 Apple Intelligence entries from database")));
        QCOMPARE(registry.services().size(), 1);
        QCOMPARE(registry.services().first().provider(), AIServiceProvider::openAI);
        QCOMPARE(storedRows().size(), 1);
        // The stored default was one of the removed rows, so the remaining one takes over.
        QVERIFY(registry.services().first().isDefault);
    }

    void nothingToCleanUpPrintsNothing()
    {
        StdoutCapture console;
        AIServiceViewModel registry(m_fixture->store());
        QVERIFY(console.finish().isEmpty());
    }

    void savingStoredServiceAsDefaultClearsEveryOther()
    {
        QVERIFY(m_fixture->store().insert(storedService(AIServiceProvider::openAI, true, 30)));
        QVERIFY(m_fixture->store().insert(storedService(AIServiceProvider::gemini, false, 20)));
        QVERIFY(m_fixture->store().insert(storedService(AIServiceProvider::ollama, false, 10)));
        AIServiceViewModel registry(m_fixture->store());
        // The user had picked the on-device entry during this run.
        QVERIFY(registry.saveService(registry.appleIntelligenceService(), std::nullopt,
                                     QStringLiteral("apple-intelligence"), QString(), QString(), true));
        QVERIFY(registry.appleIntelligenceService().isDefault);

        const QDateTime before = QDateTime::currentDateTime();
        const AIServiceInstance ollama = registry.services().first();
        QVERIFY(registry.saveService(ollama, QStringLiteral("Home"), QStringLiteral("qwen3"), QString(),
                                     QStringLiteral("http://192.168.1.5:11434"), true));

        QVERIFY(!registry.appleIntelligenceService().isDefault);
        QCOMPARE(defaultFlags(registry.services()), (QList<bool>{true, false, false}));
        const QList<AIServiceInstance> rows = storedRows();
        QCOMPARE(defaultFlags(rows), (QList<bool>{true, false, false}));
        QCOMPARE(rows[0].name.value_or(QString()), QStringLiteral("Home"));
        QCOMPARE(rows[0].modelName, QStringLiteral("qwen3"));
        QCOMPARE(rows[0].endpointURL.value_or(QString()), QStringLiteral("http://192.168.1.5:11434"));
        for (const AIServiceInstance &row : rows)
            QVERIFY(row.updatedAt >= before.addMSecs(-1));
        QCOMPARE(registry.defaultService()->id, ollama.id);
    }

    // The stored rows that lose the default when the on-device entry takes it are
    // saved at once, not left for some later save.
    void savingOnDeviceEntryAsDefaultSavesClearedRows()
    {
        QVERIFY(m_fixture->store().insert(storedService(AIServiceProvider::openAI, true, 20)));
        QVERIFY(m_fixture->store().insert(storedService(AIServiceProvider::gemini, false, 10)));
        AIServiceViewModel registry(m_fixture->store());
        QVERIFY(registry.saveService(registry.appleIntelligenceService(), std::nullopt,
                                     QStringLiteral("apple-intelligence"), QString(), QString(), true));
        QVERIFY(registry.appleIntelligenceService().isDefault);
        QCOMPARE(defaultFlags(storedRows()), (QList<bool>{false, false}));
        QCOMPARE(defaultFlags(registry.services()), (QList<bool>{false, false}));
        QCOMPARE(registry.defaultService()->provider(), AIServiceProvider::appleIntelligence);
        // The entry itself is never stored.
        QCOMPARE(storedRows().size(), 2);
    }

    void absentNameKeepsNameAbsentEndpointIsStored()
    {
        AIServiceInstance named = storedService(AIServiceProvider::lmstudio, true, 10);
        named.name = QStringLiteral("Studio");
        QVERIFY(m_fixture->store().insert(named));
        AIServiceViewModel registry(m_fixture->store());
        QVERIFY(registry.saveService(registry.services().first(), std::nullopt, QStringLiteral("mistral"), QString(),
                                     std::nullopt, false));
        const AIServiceInstance row = storedRows().first();
        QCOMPARE(row.name.value_or(QString()), QStringLiteral("Studio"));
        QVERIFY(!row.endpointURL);
        QVERIFY(!row.isDefault);
        QCOMPARE(row.modelName, QStringLiteral("mistral"));
    }

    void failedSaveChangesNothing()
    {
        QVERIFY(m_fixture->store().insert(storedService(AIServiceProvider::openAI, true, 20)));
        QVERIFY(m_fixture->store().insert(storedService(AIServiceProvider::gemini, false, 10)));
        AIServiceViewModel registry(m_fixture->store());
        QVERIFY(m_fixture->breakWrites(QStringLiteral("AIServiceInstance")));

        StdoutCapture console;
        QVERIFY(!registry.saveService(registry.services().first(), QStringLiteral("G"),
                                      QStringLiteral("gemini-2.5-pro"), QStringLiteral("k"), std::nullopt, true));
        QVERIFY(!registry.saveService(registry.appleIntelligenceService(), std::nullopt,
                                      QStringLiteral("apple-intelligence"), QString(), QString(), true));
        const QStringList lines = console.finish();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.first().startsWith(QStringLiteral("Failed to save AI service: ")));
        QVERIFY(!registry.appleIntelligenceService().isDefault);
        QCOMPARE(defaultFlags(registry.services()), (QList<bool>{false, true}));
        QCOMPARE(defaultFlags(storedRows()), (QList<bool>{false, true}));
        QVERIFY(!registry.services().first().name);
    }

    void deleting()
    {
        QVERIFY(m_fixture->store().insert(storedService(AIServiceProvider::openAI, true, 20)));
        QVERIFY(m_fixture->store().insert(storedService(AIServiceProvider::gemini, false, 10)));
        AIServiceViewModel registry(m_fixture->store());

        QVERIFY(registry.deleteService(registry.appleIntelligenceService()));
        QCOMPARE(registry.appleIntelligenceService().provider(), AIServiceProvider::appleIntelligence);

        QSignalSpy spy(&registry, &AIServiceViewModel::servicesChanged);
        QVERIFY(registry.deleteService(registry.services().last()));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(registry.services().size(), 1);
        QVERIFY(!registry.defaultService());
        QCOMPARE(defaultFlags(storedRows()), QList<bool>{false});
    }

    void failedDeleteKeepsTheService()
    {
        QVERIFY(m_fixture->store().insert(storedService(AIServiceProvider::openAI, true, 20)));
        AIServiceViewModel registry(m_fixture->store());
        QVERIFY(m_fixture->breakWrites(QStringLiteral("AIServiceInstance")));
        QVERIFY(!registry.deleteService(registry.services().first()));
        QCOMPARE(registry.services().size(), 1);
        QCOMPARE(storedRows().size(), 1);
    }

    void onDeviceEntryWinsOverStoredDefault()
    {
        QVERIFY(m_fixture->store().insert(storedService(AIServiceProvider::openAI, true, 20)));
        AIServiceViewModel registry(m_fixture->store());
        QVERIFY(registry.saveService(registry.appleIntelligenceService(), std::nullopt,
                                     QStringLiteral("apple-intelligence"), QString(), QString(), true));
        // A stored default that reached the store some other way does not win.
        AIServiceInstance row = storedRows().first();
        row.isDefault = true;
        QVERIFY(m_fixture->store().update(row));
        registry.fetchServices();
        QCOMPARE(registry.defaultService()->provider(), AIServiceProvider::appleIntelligence);
    }

    // A locked keyring (its prompt dismissed) fails the read of every key at
    // launch. The key is then unknown, not empty, and no save may remove it.
    void unreadKeySurvivesSaves_data()
    {
        QTest::addColumn<bool>("saveTheUnreadOne");
        QTest::addColumn<QString>("typedKey");
        QTest::newRow("its own save with the empty key field") << true << QString();
        QTest::newRow("another service made default") << false << QStringLiteral("typed-key");
    }
    void unreadKeySurvivesSaves()
    {
        QFETCH(bool, saveTheUnreadOne);
        QFETCH(QString, typedKey);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("keys.store"));
        FaultySecretStore secrets;
        AIServiceInstance locked = storedService(AIServiceProvider::openAI, true, 20);
        locked.apiKey = QStringLiteral("sk-kept");
        const AIServiceInstance other = storedService(AIServiceProvider::gemini, false, 10);
        {
            auto store = Store::open(path, &secrets);
            QVERIFY(store && (*store)->insert(locked) && (*store)->insert(other));
        }
        const QString lockedKey = secrets.values().key(QStringLiteral("sk-kept"));
        QVERIFY(!lockedKey.isEmpty());

        secrets.failReads = true;
        const int readsBefore = secrets.readCount(lockedKey);
        auto store = Store::open(path, &secrets);
        QVERIFY(store);
        AIServiceViewModel registry(**store);
        const QList<AIServiceInstance> shown = registry.services();
        QCOMPARE(shown.size(), 2);
        for (const AIServiceInstance &s : shown) {
            QVERIFY(s.apiKeyUnread);
            QCOMPARE(s.apiKey, QString());
        }
        const AIServiceInstance target = saveTheUnreadOne ? shown.value(1) : shown.value(0);
        QVERIFY(registry.saveService(target, QStringLiteral("renamed"), QStringLiteral("model-x"), typedKey,
                                     std::nullopt, true));
        registry.fetchServices();

        QCOMPARE(secrets.values().value(lockedKey), QStringLiteral("sk-kept"));
        QCOMPARE(secrets.readCount(lockedKey) - readsBefore, 1); // once in this launch
    }

    void movingTheDefaultWritesNoKey()
    {
        QTemporaryDir dir;
        FaultySecretStore secrets;
        auto store = Store::open(dir.filePath(QStringLiteral("keys.store")), &secrets);
        QVERIFY(store);
        QVERIFY((*store)->insert(storedService(AIServiceProvider::openAI, true, 20)));
        QVERIFY((*store)->insert(storedService(AIServiceProvider::gemini, false, 10)));
        AIServiceViewModel registry(**store);
        const int writesBefore = secrets.writeCount();
        const AIServiceInstance newer = registry.services().first();
        QVERIFY(registry.saveService(newer, newer.name, newer.modelName, newer.apiKey, newer.endpointURL, true));
        QCOMPARE(secrets.writeCount(), writesBefore);
        QCOMPARE(defaultFlags(registry.services()), (QList<bool>{true, false}));
    }

    void modelLists_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("Ollama") << "Ollama" << QByteArray("/api/tags")
                                << QByteArray(R"({"models":[{"name":"llama3.2"},{"size":1},{"name":"qwen3:8b"}]})")
                                << QStringList{"llama3.2", "qwen3:8b"};
        QTest::newRow("LM Studio") << "LM Studio" << QByteArray("/v1/models")
                                   << QByteArray(R"({"data":[{"id":"mistral-7b"},{"id":"phi-4"}]})")
                                   << QStringList{"mistral-7b", "phi-4"};
    }

    void modelLists()
    {
        QFETCH(QString, provider);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);

        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply(path, CannedReply::json(body));
        AIServiceViewModel registry(m_fixture->store());
        const bool ollama = provider == QStringLiteral("Ollama");
        const AIServiceProvider keyed = ollama ? AIServiceProvider::ollama : AIServiceProvider::lmstudio;
        const AIServiceProvider other = ollama ? AIServiceProvider::lmstudio : AIServiceProvider::ollama;
        auto loading = [&] { return ollama ? registry.isLoadingOllamaModels() : registry.isLoadingLMStudioModels(); };
        auto models = [&] { return ollama ? registry.ollamaAvailableModels() : registry.lmstudioAvailableModels(); };
        QSignalSpy listed(&registry, &AIServiceViewModel::availableModelsChanged);

        if (ollama)
            registry.loadOllamaModels(server.baseUrl());
        else
            registry.loadLMStudioModels(server.baseUrl());
        QVERIFY(loading());
        QVERIFY(registry.isLoadingModels(keyed));
        QVERIFY(!registry.isLoadingModels(other));
        QTRY_VERIFY(!loading());
        QCOMPARE(models(), expected);
        QCOMPARE(server.lastRequest().path, path);
        // The provider-keyed view of the same list names its provider and leaves
        // the other server's list alone.
        QCOMPARE(registry.availableModels(keyed), expected);
        QCOMPARE(registry.availableModels(other), QStringList());
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().first().value<AIServiceProvider>(), keyed);

        // An unreachable server empties the list again.
        registry.loadModels(keyed, closedPortBaseUrl());
        QVERIFY(loading());
        QTRY_VERIFY(!loading());
        QCOMPARE(models(), QStringList());
        QCOMPARE(registry.availableModels(keyed), QStringList());
    }

    void providersWithoutAServerListNeverLoad_data()
    {
        QTest::addColumn<AIServiceProvider>("provider");
        QTest::newRow("OpenAI") << AIServiceProvider::openAI;
        QTest::newRow("Gemini") << AIServiceProvider::gemini;
        QTest::newRow("on device") << AIServiceProvider::appleIntelligence;
    }

    void providersWithoutAServerListNeverLoad()
    {
        QFETCH(AIServiceProvider, provider);
        TestHttpServer server;
        QVERIFY(server.start());
        AIServiceViewModel registry(m_fixture->store());
        QSignalSpy loadingChanged(&registry, &AIServiceViewModel::isLoadingModelsChanged);

        registry.loadModels(provider, server.baseUrl());
        QVERIFY(!registry.isLoadingModels(provider));
        QCOMPARE(registry.availableModels(provider), QStringList());
        QCOMPARE(loadingChanged.size(), 0);
        QVERIFY(!registry.isLoadingOllamaModels());
        QVERIFY(!registry.isLoadingLMStudioModels());
    }
};

QTEST_GUILESS_MAIN(TestAIServiceViewModel)
#include "TestAIServiceViewModel.moc"
