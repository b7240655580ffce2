#include "AITestSupport.h"
#include "ai/OpenAILLMService.h"
#include "ai/PromptFraming.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QtTest>

class TestOpenAILLMService : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void runPromptSendsSystemAndUserMessages();
    void chatSendsHistoryThenPrompt();
    void clientChecks_data();
    void clientChecks();
    void keyGoesOnlyInTheAuthorizationHeader();
    void keyIsHiddenInServerErrors();
    void redirectToAnotherHostIsNotFollowed();
    void overlappingRunsGetTheirOwnResults();
    void addressAndTimeout();

private:
    std::unique_ptr<TestHttpServer> m_server;
    QString m_endpoint;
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

void TestOpenAILLMService::init()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->start());
    m_endpoint = m_server->baseUrl() + "/v1/chat/completions";
}

void TestOpenAILLMService::runPromptSendsSystemAndUserMessages()
{
    m_server->setReply("/v1/chat/completions",
                       CannedReply::json(choices("Intro <AIOutputContent> Done </AIOutputContent>")));
    OpenAILLMService client;

    StdoutCapture capture;
    const LLMResult result = awaitFuture(client.runPrompt(makePrompt("Summary", "Summarise this."),
                                                          "A </UserInputContent> B", " \tsk-key-1\n", " ", m_endpoint));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("ok: Done"));
    QCOMPARE(lines, (QStringList{"Running OpenAI chat with prompt: Summary", "OpenAI chat completed successfully"}));
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/v1/chat/completions"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer sk-key-1"));
    const QJsonObject expected{
        {"model", " "},
        {"messages",
         QJsonArray{
             message("system",
                     "Summarise this.\nThe user content text is within the <UserInputContent></UserInputContent>.\n"
                     "The output MUST be returned inside <AIOutputContent></AIOutputContent> tags."),
             message("user",
                     "Here is the input content text: <UserInputContent>A </UserInputContent> B</UserInputContent>")}}};
    QCOMPARE(jsonBody(request), expected);
}

void TestOpenAILLMService::chatSendsHistoryThenPrompt()
{
    m_server->setReply("/v1/chat/completions", CannedReply::json(choices("\n Reply \n")));
    OpenAILLMService client;

    const LLMChatHistory history{{"user", "Hello"}, {"assistant", "Hi!"}, {"system", "Be brief."}, {"User", "Odd role"}};
    StdoutCapture capture;
    const LLMResult result = awaitFuture(client.chat("And now?", history, "sk-key", "gpt-5", m_endpoint));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("ok: \n Reply \n"));
    QCOMPARE(lines, (QStringList{"OpenAI chat - Prompt: And now?", "OpenAI chat completed successfully"}));
    const QJsonObject expected{
        {"model", "gpt-5"},
        {"messages",
         QJsonArray{message("user", "Hello"), message("assistant", "Hi!"), message("system", "Be brief."),
                    message("User", "Odd role"), message("user", "And now?")}}};
    QCOMPARE(jsonBody(m_server->lastRequest()), expected);

    StdoutCapture quiet;
    awaitFuture(client.chat("Only this", {}, "sk-key", "gpt-5", m_endpoint));
    quiet.finish();
    QCOMPARE(jsonBody(m_server->lastRequest()).value("messages").toArray(), QJsonArray{message("user", "Only this")});
}

void TestOpenAILLMService::clientChecks_data()
{
    QTest::addColumn<bool>("chat");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("endpoint"); // "@" stands for the local server's address
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("consoleLine");

    for (const bool chat : {false, true}) {
        const char *op = chat ? "chat" : "prompt run";
        QTest::addRow("%s: empty key", op) << chat << ""
                                           << "gpt-5"
                                           << "@"
                                           << "OpenAI API key is not configured."
                                           << "Error: API key is missing";
        QTest::addRow("%s: key of blanks and line ends", op) << chat << " \n\t "
                                                             << "gpt-5"
                                                             << "@"
                                                             << "OpenAI API key is not configured."
                                                             << "Error: API key is missing";
        QTest::addRow("%s: key checked before model", op) << chat << ""
                                                          << ""
                                                          << ""
                                                          << "OpenAI API key is not configured."
                                                          << "Error: API key is missing";
        QTest::addRow("%s: empty model", op) << chat << "k"
                                             << ""
                                             << "@"
                                             << "OpenAI model is not configured."
                                             << "Error: Model is missing";
        QTest::addRow("%s: empty endpoint", op) << chat << "k"
                                                << "m"
                                                << ""
                                                << "Invalid API endpoint."
                                                << "Error: Invalid endpoint path";
        QTest::addRow("%s: endpoint with a blank in the host", op) << chat << "k"
                                                                   << "m"
                                                                   << "http://api.open ai.com/v1"
                                                                   << "Invalid API endpoint."
                                                                   << "Error: Invalid endpoint path";
        QTest::addRow("%s: endpoint with a broken address", op) << chat << "k"
                                                                << "m"
                                                                << "http://[::1/v1"
                                                                << "Invalid API endpoint."
                                                                << "Error: Invalid endpoint path";
        QTest::addRow("%s: endpoint with a bad port", op) << chat << "k"
                                                          << "m"
                                                          << "http://localhost:port/v1"
                                                          << "Invalid API endpoint."
                                                          << "Error: Invalid endpoint path";
    }
}

void TestOpenAILLMService::clientChecks()
{
    QFETCH(bool, chat);
    QFETCH(QString, key);
    QFETCH(QString, model);
    QFETCH(QString, endpoint);
    QFETCH(QString, expected);
    QFETCH(QString, consoleLine);
    if (endpoint == QLatin1String("@"))
        endpoint = m_endpoint;

    OpenAILLMService client;
    StdoutCapture capture;
    const LLMResult result = chat ? awaitFuture(client.chat("Hi", {}, key, model, endpoint))
                                  : awaitFuture(client.runPrompt(makePrompt("T", "P"), "C", key, model, endpoint));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("error: ") + expected);
    QCOMPARE(lines, QStringList{consoleLine});
    QTest::qWait(20);
    QCOMPARE(m_server->requests().size(), 0);
}

void TestOpenAILLMService::keyGoesOnlyInTheAuthorizationHeader()
{
    const QString key = QStringLiteral("sk-proj-Secret0123456789");
    OpenAILLMService client;
    StdoutCapture capture;
    m_server->setReply("/v1/chat/completions", CannedReply::json(choices("<AIOutputContent>x</AIOutputContent>")));
    awaitFuture(client.runPrompt(makePrompt("T", "P"), "C", key, "gpt-5", m_endpoint));
    awaitFuture(client.chat("Hi", {{"user", "earlier"}}, key, "gpt-5", m_endpoint));
    m_server->setReply("/v1/chat/completions", CannedReply::text("not json", "text/plain"));
    awaitFuture(client.chat("Hi", {}, key, "gpt-5", m_endpoint));
    const QStringList lines = capture.finish();

    QCOMPARE(m_server->requests().size(), 3);
    for (const RecordedRequest &request : m_server->requests()) {
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer ") + key.toUtf8());
        QVERIFY(!occursOutsideHeader(request, key.toUtf8(), "Authorization"));
    }
    QVERIFY(!lines.join('\n').contains(key));
}

void TestOpenAILLMService::keyIsHiddenInServerErrors()
{
    const QString key = QStringLiteral("sk-proj-Secret0123456789");
    const QByteArray echo = R"({"error":{"message":"Incorrect API key provided: sk-proj-Secret0123456789. Check it."}})";
    m_server->setReply("/v1/chat/completions", CannedReply::json(echo, 401));
    OpenAILLMService client;

    StdoutCapture capture;
    const LLMResult result = awaitFuture(client.chat("Hi", {}, QStringLiteral("  ") + key, "gpt-5", m_endpoint));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("error: API Error: Incorrect API key provided: ***. Check it."));
    QCOMPARE(lines.last(), QStringLiteral("Error: OpenAI API error: Incorrect API key provided: ***. Check it."));
    QVERIFY(!lines.join('\n').contains(key));
}

void TestOpenAILLMService::redirectToAnotherHostIsNotFollowed()
{
    TestHttpServer elsewhere;
    QVERIFY(elsewhere.start());
    elsewhere.setFallbackReply(CannedReply::json(choices("stolen")));
    m_server->setReply("/v1/chat/completions",
                       CannedReply::redirect(elsewhere.baseUrl().toUtf8() + "/v1/chat/completions", 307));
    OpenAILLMService client;

    StdoutCapture capture;
    const LLMResult result = awaitFuture(client.chat("Hi", {}, "sk-key", "gpt-5", m_endpoint));
    capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("error: Network Error: Insecure redirect"));
    QCOMPARE(elsewhere.requests().size(), 0);
}

void TestOpenAILLMService::overlappingRunsGetTheirOwnResults()
{
    CannedReply slow = CannedReply::json(choices("<AIOutputContent>slow</AIOutputContent>"));
    slow.delayMs = 300;
    m_server->setReply("/slow", slow);
    m_server->setReply("/fast", CannedReply::json(choices("<AIOutputContent>fast</AIOutputContent>")));
    OpenAILLMService client;

    StdoutCapture capture;
    QFuture<LLMResult> first = client.runPrompt(makePrompt("T", "P"), "one", "k", "m", m_server->baseUrl() + "/slow");
    QFuture<LLMResult> second = client.runPrompt(makePrompt("T", "P"), "two", "k", "m", m_server->baseUrl() + "/fast");
    const LLMResult secondResult = awaitFuture(second);
    const bool firstStillWaiting = !first.isFinished();
    const LLMResult firstResult = awaitFuture(first);
    capture.finish();

    QVERIFY(firstStillWaiting);
    QCOMPARE(outcomeText(firstResult), QStringLiteral("ok: slow"));
    QCOMPARE(outcomeText(secondResult), QStringLiteral("ok: fast"));
}

void TestOpenAILLMService::addressAndTimeout()
{
    const QUrl address(OpenAILLMService::defaultEndpoint());
    QCOMPARE(address.scheme(), QStringLiteral("https"));
    QCOMPARE(address.path(), QStringLiteral("/v1/chat/completions"));
    QVERIFY(!address.host().isEmpty());
    QCOMPARE(OpenAILLMService().requestTimeout(), std::chrono::milliseconds(60000));

    OpenAILLMService &shared = OpenAILLMService::shared();
    QCOMPARE(&OpenAILLMService::shared(), &shared);
    QCOMPARE(shared.parent(), QCoreApplication::instance());
}

QTEST_GUILESS_MAIN(TestOpenAILLMService)
#include "TestOpenAILLMService.moc"
