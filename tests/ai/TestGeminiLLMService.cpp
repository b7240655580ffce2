#include "AITestSupport.h"
#include "ai/GeminiLLMService.h"
#include "model/AIServiceInstance.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QtTest>

class TestGeminiLLMService : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void runPromptSendsTwoUserTurns();
    void chatMapsRolesAndSendsEveryPair();
    void readsFirstPartOfFirstCandidate();
    void clientChecks_data();
    void clientChecks();
    void modelNameGoesIntoTheAddressUnchanged();
    void keyOfBlanksIsMissing();
    void keyGoesOnlyInItsHeader();
    void addressAndTimeout();

private:
    std::unique_ptr<TestHttpServer> m_server;
    QString m_base;
};

namespace {

const QByteArray flashPath = "/v1beta/models/gemini-2.5-flash:generateContent";

QJsonObject turn(const QString &role, const QString &text)
{
    return {{"role", role}, {"parts", QJsonArray{QJsonObject{{"text", text}}}}};
}

QByteArray candidates(const QString &text)
{
    return QJsonDocument(QJsonObject{{"candidates", QJsonArray{QJsonObject{{"content", turn("model", text)}}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

void TestGeminiLLMService::init()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->start());
    m_base = m_server->baseUrl() + "/v1beta/models/";
}

void TestGeminiLLMService::runPromptSendsTwoUserTurns()
{
    m_server->setReply(flashPath, CannedReply::json(candidates("<AIOutputContent>\n Bullet one \n</AIOutputContent>")));
    GeminiLLMService client(m_base);

    StdoutCapture capture;
    const LLMResult result = awaitFuture(
        client.runPrompt(makePrompt("Bullets", "List it."), "  raw text ", "AIza-key", "gemini-2.5-flash"));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("ok: Bullet one"));
    QCOMPARE(lines, (QStringList{"Running Gemini chat with prompt: Bullets", "Gemini chat completed successfully"}));
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, flashPath);
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("X-goog-api-key"), QByteArray("AIza-key"));
    const QJsonObject expected{
        {"contents",
         QJsonArray{turn("user",
                         "List it.\nThe user content text is within the <UserInputContent></UserInputContent>.\n"
                         "The output MUST be returned inside <AIOutputContent></AIOutputContent> tags."),
                    turn("user", "Here is the input content text: <UserInputContent>  raw text </UserInputContent>")}}};
    QCOMPARE(jsonBody(request), expected);
}

void TestGeminiLLMService::chatMapsRolesAndSendsEveryPair()
{
    m_server->setReply(flashPath, CannedReply::json(candidates(" ")));
    GeminiLLMService client(m_base);

    StdoutCapture capture;
    const LLMResult result = awaitFuture(client.chat(
        "Next?", {{"user", "a"}, {"assistant", "b"}, {"User", "c"}, {"system", "d"}}, "AIza-key", "gemini-2.5-flash"));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("ok:  "));
    QCOMPARE(lines, (QStringList{"Gemini chat - Prompt: Next?", "Gemini chat completed successfully"}));
    QCOMPARE(jsonBody(m_server->lastRequest()),
             (QJsonObject{{"contents",
                           QJsonArray{turn("user", "a"), turn("model", "b"), turn("model", "c"), turn("model", "d"),
                                      turn("user", "Next?")}}}));

    LLMChatHistory thirty;
    for (int i = 0; i < 30; ++i)
        thirty.append({i % 2 ? "assistant" : "user", QString::number(i)});
    StdoutCapture quiet;
    awaitFuture(client.chat("last", thirty, "AIza-key", "gemini-2.5-flash"));
    awaitFuture(client.chat("alone", {}, "AIza-key", "gemini-2.5-flash"));
    quiet.finish();
    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(jsonBody(requests.at(1)).value("contents").toArray().size(), 31);
    QCOMPARE(jsonBody(requests.at(1)).value("contents").toArray().at(29).toObject(), turn("model", "29"));
    QCOMPARE(jsonBody(requests.at(2)).value("contents").toArray(), QJsonArray{turn("user", "alone")});
}

void TestGeminiLLMService::readsFirstPartOfFirstCandidate()
{
    const QByteArray body = R"({"candidates":[
        {"content":{"role":"model","parts":[{"text":"first"},{"text":"second"}]},"finishReason":"STOP"},
        {"content":{"role":"model","parts":[{"text":"other candidate"}]}}],
        "usageMetadata":{"totalTokenCount":9}})";
    m_server->setReply(flashPath, CannedReply::json(body));
    GeminiLLMService client(m_base);

    StdoutCapture capture;
    const LLMResult result = awaitFuture(client.chat("Hi", {}, "k", "gemini-2.5-flash"));
    capture.finish();
    QCOMPARE(outcomeText(result), QStringLiteral("ok: first"));
}

void TestGeminiLLMService::clientChecks_data()
{
    QTest::addColumn<bool>("chat");
    QTest::addColumn<QString>("base"); // "@" stands for the local server
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("consoleLine");
    for (const bool chat : {false, true}) {
        const char *op = chat ? "chat" : "prompt run";
        QTest::addRow("%s: empty key", op) << chat << "@"
                                           << ""
                                           << "gemini-2.5-flash"
                                           << "Gemini API key is not configured."
                                           << "Error: API key is missing";
        QTest::addRow("%s: key checked before model", op) << chat << "@"
                                                          << ""
                                                          << ""
                                                          << "Gemini API key is not configured."
                                                          << "Error: API key is missing";
        QTest::addRow("%s: empty model", op) << chat << "@"
                                             << "k"
                                             << ""
                                             << "Gemini model is not configured."
                                             << "Error: Model is missing";
        QTest::addRow("%s: address that does not parse", op) << chat << "http://[::1/v1beta/models/"
                                                             << "k"
                                                             << "gemini-2.5-flash"
                                                             << "Invalid API endpoint."
                                                             << "Error: Invalid endpoint URL";
    }
}

void TestGeminiLLMService::clientChecks()
{
    QFETCH(bool, chat);
    QFETCH(QString, base);
    QFETCH(QString, key);
    QFETCH(QString, model);
    QFETCH(QString, expected);
    QFETCH(QString, consoleLine);

    GeminiLLMService client(base == QLatin1String("@") ? m_base : base);
    StdoutCapture capture;
    const LLMResult result = chat ? awaitFuture(client.chat("Hi", {}, key, model))
                                  : awaitFuture(client.runPrompt(makePrompt("T", "P"), "C", key, model));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("error: ") + expected);
    QCOMPARE(lines, QStringList{consoleLine});
    QTest::qWait(20);
    QCOMPARE(m_server->requests().size(), 0);
}

void TestGeminiLLMService::modelNameGoesIntoTheAddressUnchanged()
{
    m_server->setFallbackReply(CannedReply::json(candidates("ok")));
    GeminiLLMService client(m_base);

    StdoutCapture capture;
    const LLMResult result = awaitFuture(client.chat("Hi", {}, "k", "gemini-2.5-pro "));
    capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("ok: ok"));
    QCOMPARE(m_server->lastRequest().path, QByteArray("/v1beta/models/gemini-2.5-pro%20:generateContent"));
}

// A key is trimmed at its ends like every provider's: blanks alone are no key.
void TestGeminiLLMService::keyOfBlanksIsMissing()
{
    GeminiLLMService client(m_base);

    StdoutCapture capture;
    const LLMResult result = awaitFuture(client.chat("Hi", {}, "   ", "gemini-2.5-flash"));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("error: Gemini API key is not configured."));
    QCOMPARE(lines, QStringList{QStringLiteral("Error: API key is missing")});
    QTest::qWait(20);
    QCOMPARE(m_server->requests().size(), 0);
}

void TestGeminiLLMService::keyGoesOnlyInItsHeader()
{
    const QString key = QStringLiteral("AIzaSySecretKey0123456789");
    GeminiLLMService client(m_base);
    StdoutCapture capture;
    m_server->setReply(flashPath, CannedReply::json(candidates("<AIOutputContent>x</AIOutputContent>")));
    awaitFuture(client.runPrompt(makePrompt("T", "P"), "C", key, "gemini-2.5-flash"));
    m_server->setReply(flashPath,
                       CannedReply::json(R"({"error":{"message":"Key AIzaSySecretKey0123456789 is revoked"}})", 403));
    const LLMResult refused = awaitFuture(client.chat("Hi", {{"assistant", "x"}}, key, "gemini-2.5-flash"));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(refused), QStringLiteral("error: API Error: Key *** is revoked"));
    QCOMPARE(m_server->requests().size(), 2);
    for (const RecordedRequest &request : m_server->requests()) {
        QCOMPARE(request.header("X-goog-api-key"), key.toUtf8());
        QVERIFY(!occursOutsideHeader(request, key.toUtf8(), "X-goog-api-key"));
    }
    QVERIFY(!lines.join('\n').contains(key));
}

void TestGeminiLLMService::addressAndTimeout()
{
    const QUrl base(GeminiLLMService::defaultModelsBase());
    QCOMPARE(base.scheme(), QStringLiteral("https"));
    QCOMPARE(base.path(), QStringLiteral("/v1beta/models/"));
    QVERIFY(!base.host().isEmpty());
    QCOMPARE(GeminiLLMService::defaultModelsBase(),
             AIServiceProviders::defaultEndpoint(AIServiceProvider::gemini) + QLatin1Char('/'));
    QCOMPARE(GeminiLLMService().modelsBase(), GeminiLLMService::defaultModelsBase());
    QCOMPARE(GeminiLLMService().requestTimeout(), std::chrono::milliseconds(60000));
    QCOMPARE(&GeminiLLMService::shared(), &GeminiLLMService::shared());
}

QTEST_GUILESS_MAIN(TestGeminiLLMService)
#include "TestGeminiLLMService.moc"
