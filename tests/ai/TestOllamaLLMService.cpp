#include "AITestSupport.h"
#include "ai/OllamaLLMService.h"

#include <QJsonArray>
#include <QtTest>

class TestOllamaLLMService : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void runPromptSendsOneGenerationPrompt();
    void chatSendsHistoryThenPrompt();
    void clientChecks_data();
    void clientChecks();
    void chatWithEmptyBaseFailsToSend();
    void defaults();

private:
    std::unique_ptr<TestHttpServer> m_server;
};

void TestOllamaLLMService::init()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->start());
}

void TestOllamaLLMService::runPromptSendsOneGenerationPrompt()
{
    m_server->setReply(
        "/api/generate",
        CannedReply::json(
            R"({"model":"llama3.2","response":"<AIOutputContent>\n- one\n- two\n</AIOutputContent>","done":true})"));
    OllamaLLMService client;

    StdoutCapture capture;
    const LLMResult result = awaitFuture(client.runPrompt(makePrompt("To-do", "Make a list."), "buy milk, call mum",
                                                          "llama3.2", m_server->baseUrl() + "/api/generate"));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("ok: - one\n- two"));
    QCOMPARE(lines, (QStringList{"Running Ollama chat with prompt: To-do", "Ollama chat completed successfully"}));
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject expected{
        {"model", "llama3.2"},
        {"prompt",
         "Make a list.\nThe user content text is within the <UserInputContent></UserInputContent>.\n"
         "The output MUST be returned inside <AIOutputContent></AIOutputContent> tags.\n\n"
         "Here is the input content text: <UserInputContent>buy milk, call mum</UserInputContent>"},
        {"stream", false}};
    QCOMPARE(jsonBody(request), expected);
}

void TestOllamaLLMService::chatSendsHistoryThenPrompt()
{
    m_server->setReply("/api/chat",
                       CannedReply::json(R"({"message":{"role":"assistant","content":" Yes. "},"done":true})"));
    OllamaLLMService client;

    StdoutCapture capture;
    const LLMResult result = awaitFuture(
        client.chat("Really?", {{"user", "Is it?"}, {"assistant", "Maybe."}}, m_server->baseUrl(), "llama3.2"));
    awaitFuture(client.chat("Solo", {}, m_server->baseUrl(), "llama3.2"));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("ok:  Yes. "));
    QCOMPARE(lines.first(), QStringLiteral("Ollama chat - Prompt: Really?"));
    const auto message = [](const QString &role, const QString &content) {
        return QJsonObject{{"role", role}, {"content", content}};
    };
    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.at(0).path, QByteArray("/api/chat"));
    QCOMPARE(
        jsonBody(requests.at(0)),
        (QJsonObject{{"model", "llama3.2"},
                     {"messages",
                      QJsonArray{message("user", "Is it?"), message("assistant", "Maybe."), message("user", "Really?")}},
                     {"stream", false}}));
    QCOMPARE(jsonBody(requests.at(1)).value("messages").toArray(), QJsonArray{message("user", "Solo")});
}

void TestOllamaLLMService::clientChecks_data()
{
    QTest::addColumn<bool>("chat");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("address"); // "@" the local server: the complete endpoint or the base
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("consoleLine");
    for (const bool chat : {false, true}) {
        const char *op = chat ? "chat" : "prompt run";
        QTest::addRow("%s: empty model", op) << chat << "C"
                                             << ""
                                             << "@"
                                             << "Ollama model is not configured."
                                             << "Error: Model is missing";
        QTest::addRow("%s: address that does not parse", op) << chat << "C"
                                                             << "llama3.2"
                                                             << "http://[::1"
                                                             << "Invalid API endpoint."
                                                             << "Error: Invalid endpoint path";
    }
    QTest::newRow("prompt run: empty endpoint") << false << "C"
                                                << "llama3.2"
                                                << ""
                                                << "Invalid API endpoint."
                                                << "Error: Invalid endpoint path";
    QTest::newRow("prompt run: empty content before empty endpoint") << false << ""
                                                                     << "llama3.2"
                                                                     << ""
                                                                     << "Content cannot be empty."
                                                                     << "Error: Content is empty";
}

void TestOllamaLLMService::clientChecks()
{
    QFETCH(bool, chat);
    QFETCH(QString, content);
    QFETCH(QString, model);
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QFETCH(QString, consoleLine);
    if (address == QLatin1String("@"))
        address = chat ? m_server->baseUrl() : m_server->baseUrl() + "/api/generate";

    OllamaLLMService client;
    StdoutCapture capture;
    const LLMResult result = chat ? awaitFuture(client.chat("Hi", {}, address, model))
                                  : awaitFuture(client.runPrompt(makePrompt("T", "P"), content, model, address));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("error: ") + expected);
    QCOMPARE(lines, QStringList{consoleLine});
    QTest::qWait(20);
    QCOMPARE(m_server->requests().size(), 0);
}

void TestOllamaLLMService::chatWithEmptyBaseFailsToSend()
{
    OllamaLLMService client;
    StdoutCapture capture;
    const LLMResult result = awaitFuture(client.chat("Hi", {}, "", "llama3.2"));
    const QStringList lines = capture.finish();

    QVERIFY(result.error);
    QCOMPARE(result.error->errorCase(), LLMServiceError::Case::networkError);
    QCOMPARE(lines.last(), QStringLiteral("Error: Ollama chat failed: ") + result.error->message());
}

void TestOllamaLLMService::defaults()
{
    QCOMPARE(OllamaLLMService().requestTimeout(), std::chrono::milliseconds(300000));
    QCOMPARE(&OllamaLLMService::shared(), &OllamaLLMService::shared());
}

QTEST_GUILESS_MAIN(TestOllamaLLMService)
#include "TestOllamaLLMService.moc"
