#include "AITestSupport.h"
#include "ai/LMStudioLLMService.h"

#include <QJsonArray>
#include <QtTest>

class TestLMStudioLLMService : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void runPromptPostsToTheGivenAddress();
    void runPromptAppendsNothing();
    void chatAppendsThePathAndSendsRolesUnchanged();
    void clientChecks_data();
    void clientChecks();
    void chatWithEmptyBaseFailsToSend();
    void defaults();

private:
    std::unique_ptr<TestHttpServer> m_server;
};

namespace {

QByteArray choices(const QString &text)
{
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", text}}}}}}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject message(const QString &role, const QString &content)
{
    return {{"role", role}, {"content", content}};
}

} // namespace

void TestLMStudioLLMService::init()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->start());
}

void TestLMStudioLLMService::runPromptPostsToTheGivenAddress()
{
    m_server->setReply("/v1/chat/completions",
                       CannedReply::json(choices("<AIOutputContent> Polished. </AIOutputContent>")));
    LMStudioLLMService client;

    StdoutCapture capture;
    const LLMResult result = awaitFuture(client.runPrompt(makePrompt("Polish", "Polish it."), "raw words", "qwen-7b",
                                                          m_server->baseUrl() + "/v1/chat/completions"));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("ok: Polished."));
    QCOMPARE(lines, (QStringList{"Running LM Studio chat with prompt: Polish", "LM Studio chat completed successfully"}));
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QVERIFY(!request.headers.contains("authorization"));
    const QJsonObject expected{
        {"model", "qwen-7b"},
        {"messages",
         QJsonArray{message("system",
                            "Polish it.\nThe user content text is within the <UserInputContent></UserInputContent>.\n"
                            "The output MUST be returned inside <AIOutputContent></AIOutputContent> tags."),
                    message("user", "Here is the input content text: <UserInputContent>raw words</UserInputContent>")}}};
    QCOMPARE(jsonBody(request), expected);
}

void TestLMStudioLLMService::runPromptAppendsNothing()
{
    m_server->setFallbackReply(CannedReply::json(choices("done")));
    LMStudioLLMService client;

    StdoutCapture capture;
    const LLMResult result = awaitFuture(client.runPrompt(makePrompt("T", "P"), "C", "m", m_server->baseUrl()));
    capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("ok: done"));
    QCOMPARE(m_server->lastRequest().path, QByteArray("/"));
}

void TestLMStudioLLMService::chatAppendsThePathAndSendsRolesUnchanged()
{
    m_server->setReply("/v1/chat/completions", CannedReply::json(choices("Sure\n")));
    LMStudioLLMService client;

    StdoutCapture capture;
    const LLMResult result = awaitFuture(
        client.chat("Go on", {{"user", "Q"}, {"assistant", "A"}, {"User", "q"}}, m_server->baseUrl(), "m"));
    const LLMResult alone = awaitFuture(client.chat("Solo", {}, m_server->baseUrl(), "m"));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("ok: Sure\n"));
    QCOMPARE(outcomeText(alone), QStringLiteral("ok: Sure\n"));
    QCOMPARE(lines.first(), QStringLiteral("LM Studio chat - Prompt: Go on"));
    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.at(0).path, QByteArray("/v1/chat/completions"));
    QCOMPARE(jsonBody(requests.at(0)),
             (QJsonObject{{"model", "m"},
                          {"messages",
                           QJsonArray{message("user", "Q"), message("assistant", "A"), message("User", "q"),
                                      message("user", "Go on")}}}));
    QCOMPARE(jsonBody(requests.at(1)).value("messages").toArray(), QJsonArray{message("user", "Solo")});
}

void TestLMStudioLLMService::clientChecks_data()
{
    QTest::addColumn<bool>("chat");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("address"); // "@" the local server: the complete endpoint or the base
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("consoleLine");
    for (const bool chat : {false, true}) {
        const char *op = chat ? "chat" : "prompt run";
        QTest::addRow("%s: empty model", op) << chat << ""
                                             << "@"
                                             << "LM Studio model is not configured."
                                             << "Error: Model is missing";
        QTest::addRow("%s: model checked before the address", op) << chat << ""
                                                                  << "http://[::1"
                                                                  << "LM Studio model is not configured."
                                                                  << "Error: Model is missing";
        QTest::addRow("%s: address that does not parse", op) << chat << "m"
                                                             << "http://[::1"
                                                             << "Invalid API endpoint."
                                                             << "Error: Invalid endpoint path";
        QTest::addRow("%s: address with a bad port", op) << chat << "m"
                                                         << "http://localhost:12a4"
                                                         << "Invalid API endpoint."
                                                         << "Error: Invalid endpoint path";
    }
    QTest::newRow("prompt run: empty endpoint") << false << "m"
                                                << ""
                                                << "Invalid API endpoint."
                                                << "Error: Invalid endpoint path";
}

void TestLMStudioLLMService::clientChecks()
{
    QFETCH(bool, chat);
    QFETCH(QString, model);
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QFETCH(QString, consoleLine);
    if (address == QLatin1String("@"))
        address = chat ? m_server->baseUrl() : m_server->baseUrl() + "/v1/chat/completions";

    LMStudioLLMService client;
    StdoutCapture capture;
    const LLMResult result = chat ? awaitFuture(client.chat("Hi", {}, address, model))
                                  : awaitFuture(client.runPrompt(makePrompt("T", "P"), "C", model, address));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("error: ") + expected);
    QCOMPARE(lines, QStringList{consoleLine});
    QTest::qWait(20);
    QCOMPARE(m_server->requests().size(), 0);
}

void TestLMStudioLLMService::chatWithEmptyBaseFailsToSend()
{
    LMStudioLLMService client;
    StdoutCapture capture;
    const LLMResult result = awaitFuture(client.chat("Hi", {}, "", "m"));
    const QStringList lines = capture.finish();

    QVERIFY(result.error);
    QCOMPARE(result.error->errorCase(), LLMServiceError::Case::networkError);
    QCOMPARE(lines.first(), QStringLiteral("LM Studio chat - Prompt: Hi"));
    QCOMPARE(lines.last(), QStringLiteral("Error: LM Studio chat failed: ") + result.error->message());
}

void TestLMStudioLLMService::defaults()
{
    QCOMPARE(LMStudioLLMService().requestTimeout(), std::chrono::milliseconds(300000));
    QCOMPARE(&LMStudioLLMService::shared(), &LMStudioLLMService::shared());
}

QTEST_GUILESS_MAIN(TestLMStudioLLMService)
#include "TestLMStudioLLMService.moc"
