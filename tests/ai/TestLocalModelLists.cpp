#include "AITestSupport.h"
#include "ai/LMStudioLLMService.h"
#include "ai/OllamaLLMService.h"

#include <QJsonParseError>
#include <QtTest>

// The model lists of the two local servers: LM Studio reads "data"[*]."id",
// Ollama "models"[*]."name"; every failure is printed and returned.
class TestLocalModelLists : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void failures_data();
    void failures();
    void baseEndingInSlash_data();
    void baseEndingInSlash();
    void defaults();
};

namespace {

struct LocalServer {
    QString provider;
    QByteArray path;
    QString listMember;
    QString idMember;
};

const LocalServer servers[] = {
    {"LM Studio", "/v1/models", "data", "id"},
    {"Ollama", "/api/tags", "models", "name"},
};

// "%L" and "%I" in a body template stand for the list and id member names.
QByteArray fill(const QString &bodyTemplate, const LocalServer &server)
{
    QString body = bodyTemplate;
    return body.replace("%L", server.listMember).replace("%I", server.idMember).toUtf8();
}

QFuture<LLMHttpExchange::ModelList> fetch(const QString &provider, const QString &base,
                                          std::chrono::milliseconds timeout, std::unique_ptr<QObject> &owner)
{
    if (provider == QLatin1String("Ollama")) {
        auto *client = new OllamaLLMService;
        owner.reset(client);
        client->setModelListTimeout(timeout);
        client->setMaxReplyBytes(4096);
        return client->fetchModels(base);
    }
    auto *client = new LMStudioLLMService;
    owner.reset(client);
    client->setModelListTimeout(timeout);
    client->setMaxReplyBytes(4096);
    return client->fetchModels(base);
}

} // namespace

void TestLocalModelLists::replies_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("consoleLine"); // "%P" the provider, "%J" the parser's description

    struct Row {
        const char *name;
        int status;
        const char *body;
        QStringList expected;
        const char *consoleLine;
    };
    const Row rows[] = {
        {"ids in the server's order, duplicates kept",
         200,
         R"({"%L":[{"%I":"b-model","size":1},{"%I":"a-model"},{"%I":"b-model"}],"object":"list"})",
         {"b-model", "a-model", "b-model"},
         R"(Fetched 3 %P models: ["b-model", "a-model", "b-model"])"},
        {"entries without a string id are skipped",
         200,
         R"({"%L":[{"%I":"one"},{"other":"x"},{"%I":7},{"%I":""},{"%I":null}]})",
         {"one", ""},
         R"(Fetched 2 %P models: ["one", ""])"},
        {"quotes in an id are escaped in the line",
         200,
         R"({"%L":[{"%I":"say \"hi\""}]})",
         {"say \"hi\""},
         R"(Fetched 1 %P models: ["say \"hi\""])"},
        {"empty list", 200, R"({"%L":[]})", {}, "Fetched 0 %P models: []"},
        {"an entry that is not an object spoils the list",
         200,
         R"({"%L":[{"%I":"good"},"bad"]})",
         {},
         "Failed to parse %P models response"},
        {"list member missing", 200, R"({"other":[]})", {}, "Failed to parse %P models response"},
        {"list member not an array", 200, R"({"%L":{"%I":"x"}})", {}, "Failed to parse %P models response"},
        {"top level array", 200, R"([{"%I":"x"}])", {}, "Failed to parse %P models response"},
        {"body not JSON", 200, "<html></html>", {}, "Error fetching %P models: %J"},
        {"status 201", 201, R"({"%L":[{"%I":"x"}]})", {}, "Failed to fetch %P models: Invalid response"},
        {"status 204", 204, "", {}, "Failed to fetch %P models: Invalid response"},
        {"status 404", 404, R"({"error":"not found"})", {}, "Failed to fetch %P models: Invalid response"},
        {"status 500", 500, "", {}, "Failed to fetch %P models: Invalid response"},
    };
    for (const LocalServer &server : servers) {
        for (const Row &row : rows) {
            QTest::addRow("%s: %s", qPrintable(server.provider), row.name)
                << server.provider << row.status << fill(QString::fromUtf8(row.body), server) << row.expected
                << QString::fromUtf8(row.consoleLine);
        }
    }
}

void TestLocalModelLists::replies()
{
    QFETCH(QString, provider);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    QFETCH(QString, consoleLine);

    TestHttpServer server;
    QVERIFY(server.start());
    const LocalServer &local = provider == QLatin1String("Ollama") ? servers[1] : servers[0];
    server.setReply(local.path, CannedReply::json(body, status));

    std::unique_ptr<QObject> owner;
    StdoutCapture capture;
    const LLMHttpExchange::ModelList models = awaitFuture(
        fetch(provider, server.baseUrl(), std::chrono::seconds(5), owner));
    const QStringList lines = capture.finish();

    QJsonParseError parseError;
    QJsonDocument::fromJson(body, &parseError);
    QCOMPARE(models.value_or(QStringList()), expected);
    // Only a reply that lists models is a success; anything else says why.
    QCOMPARE(models.has_value(), consoleLine.startsWith(QStringLiteral("Fetched")));
    if (!models)
        QCOMPARE(models.error().description(), QStringLiteral("Invalid response from %1.").arg(provider));
    QCOMPARE(lines, QStringList{consoleLine.replace("%P", provider).replace("%J", parseError.errorString())});
    const RecordedRequest request = server.lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, local.path);
    QVERIFY(request.body.isEmpty());
    QVERIFY(!request.headers.contains("content-type"));
}

void TestLocalModelLists::failures_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("consoleLine"); // a prefix when it ends in "…"
    for (const LocalServer &server : servers) {
        // Kept for the rows below: qPrintable's bytes die with its statement.
        const QByteArray providerName = server.provider.toLocal8Bit();
        const char *name = providerName.constData();
        QTest::addRow("%s: server never answers", name)
            << server.provider << "stall"
            << QString("Error fetching %1 models: The request timed out.").arg(server.provider);
        QTest::addRow("%s: server not running", name)
            << server.provider << "refused"
            << QString("Error fetching %1 models: Connection refused").arg(server.provider);
        QTest::addRow("%s: cut off mid-reply", name)
            << server.provider << "closeMidReply" << QString("Error fetching %1 models: …").arg(server.provider);
        QTest::addRow("%s: reply larger than the cap", name)
            << server.provider << "tooLarge"
            << QString("Error fetching %1 models: The response is larger than 4096 bytes.").arg(server.provider);
        QTest::addRow("%s: empty base", name)
            << server.provider << "emptyBase" << QString("Error fetching %1 models: …").arg(server.provider);
        QTest::addRow("%s: base that does not parse", name)
            << server.provider << "badBase"
            << QString("Invalid %1 server URL: http://[::1%2").arg(server.provider, QString::fromUtf8(server.path));
    }
}

void TestLocalModelLists::failures()
{
    QFETCH(QString, provider);
    QFETCH(QString, failure);
    QFETCH(QString, consoleLine);

    TestHttpServer server;
    QVERIFY(server.start());
    const LocalServer &local = provider == QLatin1String("Ollama") ? servers[1] : servers[0];
    QString base = server.baseUrl();
    if (failure == QLatin1String("stall"))
        server.setReply(local.path, CannedReply::misbehave(CannedReply::Behaviour::stall));
    else if (failure == QLatin1String("closeMidReply"))
        server.setReply(local.path, CannedReply::misbehave(CannedReply::Behaviour::closeMidReply));
    else if (failure == QLatin1String("tooLarge"))
        server.setReply(local.path,
                        CannedReply::json(fill(R"({"%L":[{"%I":")" + QString(100000, 'x') + R"("}]})", local)));
    else if (failure == QLatin1String("refused"))
        base = closedPortBaseUrl();
    else if (failure == QLatin1String("emptyBase"))
        base.clear();
    else if (failure == QLatin1String("badBase"))
        base = QStringLiteral("http://[::1");

    std::unique_ptr<QObject> owner;
    StdoutCapture capture;
    // Only the stalled server should ever meet the time-out, even on a busy machine.
    const auto timeout = failure == QLatin1String("stall") ? std::chrono::milliseconds(300)
                                                           : std::chrono::milliseconds(10000);
    QFuture<LLMHttpExchange::ModelList> future = fetch(provider, base, timeout, owner);
    const LLMHttpExchange::ModelList models = awaitFuture(future);
    const QStringList lines = capture.finish();

    QVERIFY(future.isFinished());
    QVERIFY(!models.has_value());
    QCOMPARE(lines.size(), 1);
    if (consoleLine.endsWith(QStringLiteral("…")))
        QVERIFY2(lines.first().startsWith(consoleLine.chopped(1)) && lines.first().size() >= consoleLine.size(),
                 qPrintable(lines.first()));
    else
        QCOMPARE(lines.first(), consoleLine);
}

void TestLocalModelLists::baseEndingInSlash_data()
{
    QTest::addColumn<QString>("provider");
    for (const LocalServer &server : servers)
        QTest::newRow(qPrintable(server.provider)) << server.provider;
}

void TestLocalModelLists::baseEndingInSlash()
{
    QFETCH(QString, provider);
    TestHttpServer server;
    QVERIFY(server.start());
    const LocalServer &local = provider == QLatin1String("Ollama") ? servers[1] : servers[0];
    server.setFallbackReply(CannedReply::json(fill(R"({"%L":[{"%I":"m"}]})", local)));

    std::unique_ptr<QObject> owner;
    StdoutCapture capture;
    const LLMHttpExchange::ModelList models = awaitFuture(
        fetch(provider, server.baseUrl() + "/", std::chrono::seconds(5), owner));
    capture.finish();

    // The address is joined as text ("...//v1/models"); Qt's HTTP stack then
    // writes the request line with the repeated slash collapsed.
    QCOMPARE(models.value_or(QStringList()), QStringList{"m"});
    QCOMPARE(server.lastRequest().path, local.path);
}

void TestLocalModelLists::defaults()
{
    QCOMPARE(LMStudioLLMService().modelListTimeout(), std::chrono::milliseconds(10000));
    QCOMPARE(OllamaLLMService().modelListTimeout(), std::chrono::milliseconds(10000));
    QCOMPARE(LMStudioLLMService::defaultBaseAddress(), QStringLiteral("http://localhost:1234"));
    QCOMPARE(OllamaLLMService::defaultBaseAddress(), QStringLiteral("http://localhost:11434"));
}

QTEST_GUILESS_MAIN(TestLocalModelLists)
#include "TestLocalModelLists.moc"
