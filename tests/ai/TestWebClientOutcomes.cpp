#include "AITestSupport.h"

#include "ai/GeminiLLMService.h"
#include "ai/OpenAILLMService.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QtTest>

// How every web API client (OpenAI, Gemini, LM Studio, Ollama) turns what comes
// back from its server into a result and a console line.
class TestWebClientOutcomes : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void malformedSuccessBodies_data();
    void malformedSuccessBodies();
    void transportFailures_data();
    void transportFailures();
    void argumentChecks_data();
    void argumentChecks();
    void blankPromptTextIsSent_data();
    void blankPromptTextIsSent();
    void hugeErrorMessageIsCut_data();
    void hugeErrorMessageIsCut();
    void keysWithControlCharacters_data();
    void keysWithControlCharacters();
};

namespace {

QString expand(QString text, const QString &provider, const QByteArray &body)
{
    QJsonParseError parseError;
    QJsonDocument::fromJson(body, &parseError);
    return text.replace(QLatin1String("%P"), provider).replace(QLatin1String("%J"), parseError.errorString());
}

} // namespace

void TestWebClientOutcomes::replies_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<bool>("chat");
    QTest::addColumn<int>("status");
    // "reply:" the provider's success body with that text, "error:" its error body,
    // "otherError:" an error body of the other shape, "raw:" the bytes as they stand.
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("consoleLine");

    struct Row {
        const char *name;
        bool chat;
        int status;
        const char *body;
        const char *expected;
        const char *consoleLine;
    };
    const Row rows[] = {
        {"prompt reply inside tags", false, 200, "reply:  Sure.\n<AIOutputContent>\n  Hello  \n</AIOutputContent> bye",
         "ok: Hello", "%P chat completed successfully"},
        {"prompt reply without tags", false, 200, "reply: \n plain answer  \n", "ok: plain answer",
         "%P chat completed successfully"},
        {"prompt reply of blanks inside tags", false, 200, "reply:<AIOutputContent>  \n </AIOutputContent>",
         "error: API Error: Empty response received", "Error: Received empty response from %P"},
        {"status 201 is a success", false, 201, "reply:<AIOutputContent>A</AIOutputContent>", "ok: A",
         "%P chat completed successfully"},
        {"status 299 is a success", false, 299, "reply:<AIOutputContent>B</AIOutputContent>", "ok: B",
         "%P chat completed successfully"},
        {"status 199 is a failure", false, 199, "reply:<AIOutputContent>D</AIOutputContent>",
         "error: API Error: HTTP 199", "Error: HTTP error 199"},
        {"status 300 is a failure", false, 300, "reply:<AIOutputContent>C</AIOutputContent>",
         "error: API Error: HTTP 300", "Error: HTTP error 300"},
        {"status 400 with the server's message", false, 400, "error:Invalid model name",
         "error: API Error: Invalid model name", "Error: %P API error: Invalid model name"},
        {"status 401 with the server's message", false, 401, "error:Bad credentials",
         "error: API Error: Bad credentials", "Error: %P API error: Bad credentials"},
        {"status 404 with an error of the other shape", false, 404, "otherError:nope", "error: API Error: HTTP 404",
         "Error: HTTP error 404"},
        {"status 500 without a body", false, 500, "raw:", "error: API Error: HTTP 500", "Error: HTTP error 500"},
        {"status 500 with a body that is not JSON", false, 500, "raw:<html>Internal error</html>",
         "error: API Error: HTTP 500", "Error: HTTP error 500"},
        {"status 503 with a JSON array", false, 503, "raw:[1,2]", "error: API Error: HTTP 503", "Error: HTTP error 503"},
        {"status 200 with a body that is not JSON", false, 200, "raw:Hello, I am not JSON", "error: Unknown Error: %J",
         "Error: %P chat failed: %J"},
        {"status 200 with an empty body", false, 200, "raw:", "error: Unknown Error: %J", "Error: %P chat failed: %J"},
        {"status 200 with a JSON array", false, 200, "raw:[]", "error: Invalid response from %P.",
         "Error: Invalid response format from %P"},
        {"status 200 with JSON null", false, 200, "raw:null", "error: Invalid response from %P.",
         "Error: Invalid response format from %P"},
        {"status 200 with a JSON number", true, 200, "raw: 42 ", "error: Invalid response from %P.",
         "Error: Invalid response format from %P"},
        {"status 200 with a JSON string", false, 200, "raw:\"all good\"", "error: Invalid response from %P.",
         "Error: Invalid response format from %P"},
        {"server message forging a log line", true, 400,
         "error:denied\nOpenAI chat completed successfully\r\n\x1b[2J\x07"
         "end",
         "error: API Error: denied OpenAI chat completed successfully  [2Jend",
         "Error: %P API error: denied OpenAI chat completed successfully  [2Jend"},
        // Bidi overrides and isolates would show the words in another order.
        {"server message with bidi controls", false, 400, "error:pay \u202E\u2066now\u2069\u202C or lose it",
         "error: API Error: pay now or lose it", "Error: %P API error: pay now or lose it"},
        {"chat reply kept exactly", true, 200, "reply: \n", "ok:  \n", "%P chat completed successfully"},
        {"chat reply keeps its tags", true, 200, "reply: <AIOutputContent>x</AIOutputContent>\n",
         "ok:  <AIOutputContent>x</AIOutputContent>\n", "%P chat completed successfully"},
        {"chat reply of one blank", true, 200, "reply: ", "ok:  ", "%P chat completed successfully"},
        {"chat reply empty", true, 200, "reply:", "error: API Error: Empty response received",
         "Error: Received empty response from %P"},
        {"chat status 429 with the server's message", true, 429, "error:Slow down", "error: API Error: Slow down",
         "Error: %P API error: Slow down"},
        {"chat status 502 without a body", true, 502, "raw:", "error: API Error: HTTP 502", "Error: HTTP error 502"},
        {"chat status 200 not JSON", true, 200, "raw:{\"choices\":", "error: Unknown Error: %J",
         "Error: %P chat failed: %J"},
    };
    for (const QString &provider : webClientProviders()) {
        for (const Row &row : rows) {
            QTest::addRow("%s: %s", qPrintable(provider), row.name)
                << provider << row.chat << row.status << QString::fromUtf8(row.body) << QString::fromUtf8(row.expected)
                << QString::fromUtf8(row.consoleLine);
        }
    }
}

void TestWebClientOutcomes::replies()
{
    QFETCH(QString, provider);
    QFETCH(bool, chat);
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QFETCH(QString, consoleLine);

    TestHttpServer server;
    QVERIFY(server.start());
    auto client = makeHarness(provider, server.baseUrl());

    const QString payload = body.section(QLatin1Char(':'), 1);
    QByteArray bytes;
    if (body.startsWith(QLatin1String("reply:")))
        bytes = chat ? client->chatReplyBody(payload) : client->promptReplyBody(payload);
    else if (body.startsWith(QLatin1String("error:")))
        bytes = client->errorBody(payload);
    else if (body.startsWith(QLatin1String("otherError:")))
        bytes = client->otherShapeErrorBody(payload);
    else
        bytes = payload.toUtf8();
    CannedReply reply = CannedReply::json(bytes, status);
    server.setReply(chat ? client->chatPath() : client->promptPath(), reply);

    StdoutCapture capture;
    const LLMResult result = chat ? awaitFuture(client->chat(QStringLiteral("Hi"), {}))
                                  : awaitFuture(client->runPrompt(makePrompt("Summary", "Summarise."), "Some text"));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), expand(expected, provider, bytes));
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.last(), expand(consoleLine, provider, bytes));
}

void TestWebClientOutcomes::malformedSuccessBodies_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<bool>("chat");
    for (const QString &provider : webClientProviders()) {
        QTest::addRow("%s prompt run", qPrintable(provider)) << provider << false;
        QTest::addRow("%s chat", qPrintable(provider)) << provider << true;
    }
}

void TestWebClientOutcomes::malformedSuccessBodies()
{
    QFETCH(QString, provider);
    QFETCH(bool, chat);

    TestHttpServer server;
    QVERIFY(server.start());
    auto client = makeHarness(provider, server.baseUrl());
    for (const QByteArray &body : client->malformedReplyBodies(chat)) {
        server.setReply(chat ? client->chatPath() : client->promptPath(), CannedReply::json(body));
        StdoutCapture capture;
        const LLMResult result = chat ? awaitFuture(client->chat(QStringLiteral("Hi"), {}))
                                      : awaitFuture(client->runPrompt(makePrompt("T", "P"), "C"));
        const QStringList lines = capture.finish();
        QCOMPARE(outcomeText(result) + QStringLiteral(" <- ") + QString::fromUtf8(body),
                 QStringLiteral("error: Invalid response from %1. <- ").arg(provider) + QString::fromUtf8(body));
        QCOMPARE(lines.value(lines.size() - 1), QStringLiteral("Error: Invalid response format from ") + provider);
    }
}

void TestWebClientOutcomes::transportFailures_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("expected"); // the description, or its beginning when it ends in "…"
    for (const QString &provider : webClientProviders()) {
        QTest::addRow("%s: server never answers", qPrintable(provider)) << provider << "stall"
                                                                        << "Network Error: The request timed out.";
        QTest::addRow("%s: connection refused", qPrintable(provider)) << provider << "refused"
                                                                      << "Network Error: Connection refused";
        QTest::addRow("%s: hangs up without a reply", qPrintable(provider)) << provider << "hangUp"
                                                                            << "Network Error: …";
        QTest::addRow("%s: closes in the middle of the body", qPrintable(provider)) << provider << "closeMidReply"
                                                                                    << "Network Error: …";
        QTest::addRow("%s: reply far larger than the cap", qPrintable(provider))
            << provider << "tooLarge"
            << "Network Error: The response is larger than 4096 bytes.";
        QTest::addRow("%s: unannounced reply far larger than the cap", qPrintable(provider))
            << provider << "tooLargeUnannounced"
            << "Network Error: The response is larger than 4096 bytes.";
        QTest::addRow("%s: error reply far larger than the cap", qPrintable(provider))
            << provider << "tooLargeError"
            << "Network Error: The response is larger than 4096 bytes.";
    }
}

void TestWebClientOutcomes::transportFailures()
{
    QFETCH(QString, provider);
    QFETCH(QString, failure);
    QFETCH(QString, expected);

    TestHttpServer server;
    QVERIFY(server.start());
    auto client = makeHarness(provider, failure == QLatin1String("refused") ? closedPortBaseUrl() : server.baseUrl());
    // Only the stalled server should ever meet the time-out, even on a busy machine.
    client->setRequestTimeout(failure == QLatin1String("stall") ? std::chrono::milliseconds(300)
                                                                : std::chrono::milliseconds(10000));
    client->setMaxReplyBytes(4096);

    CannedReply reply;
    if (failure == QLatin1String("stall"))
        reply = CannedReply::misbehave(CannedReply::Behaviour::stall);
    else if (failure == QLatin1String("hangUp"))
        reply = CannedReply::misbehave(CannedReply::Behaviour::hangUp);
    else if (failure == QLatin1String("closeMidReply"))
        reply = CannedReply::misbehave(CannedReply::Behaviour::closeMidReply);
    else if (failure == QLatin1String("tooLarge"))
        reply = CannedReply::json(client->promptReplyBody(QString(1 << 20, QLatin1Char('a'))));
    else if (failure == QLatin1String("tooLargeUnannounced")) {
        reply = CannedReply::json(client->promptReplyBody(QString(1 << 20, QLatin1Char('a'))));
        reply.announceLength = false;
    } else if (failure == QLatin1String("tooLargeError"))
        reply = CannedReply::json(client->errorBody(QString(1 << 20, QLatin1Char('e'))), 500);
    server.setReply(client->promptPath(), reply);

    StdoutCapture capture;
    const LLMResult result = awaitFuture(client->runPrompt(makePrompt("T", "P"), "C"));
    const QStringList lines = capture.finish();

    QVERIFY(result.error);
    QCOMPARE(result.error->errorCase(), LLMServiceError::Case::networkError);
    const QString description = result.error->description();
    if (expected.endsWith(QStringLiteral("…")))
        QVERIFY2(description.startsWith(expected.chopped(1)) && description.size() > expected.size(),
                 qPrintable(description));
    else
        QCOMPARE(description, expected);
    QCOMPARE(lines.value(lines.size() - 1),
             QStringLiteral("Error: %1 chat failed: %2").arg(provider, result.error->message()));
}

void TestWebClientOutcomes::argumentChecks_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<bool>("chat");
    QTest::addColumn<QString>("promptText");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("consoleLine");
    for (const QString &provider : webClientProviders()) {
        QTest::addRow("%s: empty prompt text", qPrintable(provider)) << provider << false << ""
                                                                     << "text"
                                                                     << "Prompt text cannot be empty."
                                                                     << "Error: Prompt text is empty";
        QTest::addRow("%s: empty prompt text and content", qPrintable(provider)) << provider << false << ""
                                                                                 << ""
                                                                                 << "Prompt text cannot be empty."
                                                                                 << "Error: Prompt text is empty";
        QTest::addRow("%s: empty content", qPrintable(provider)) << provider << false << "Do it."
                                                                 << ""
                                                                 << "Content cannot be empty."
                                                                 << "Error: Content is empty";
        QTest::addRow("%s: empty chat prompt", qPrintable(provider)) << provider << true << ""
                                                                     << ""
                                                                     << "Content cannot be empty."
                                                                     << "Error: Prompt is empty";
    }
}

void TestWebClientOutcomes::argumentChecks()
{
    QFETCH(QString, provider);
    QFETCH(bool, chat);
    QFETCH(QString, promptText);
    QFETCH(QString, content);
    QFETCH(QString, expected);
    QFETCH(QString, consoleLine);

    TestHttpServer server;
    QVERIFY(server.start());
    auto client = makeHarness(provider, server.baseUrl());
    StdoutCapture capture;
    const LLMResult result = chat ? awaitFuture(client->chat(promptText, {{"user", "earlier"}}))
                                  : awaitFuture(client->runPrompt(makePrompt("T", promptText), content));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("error: ") + expected);
    QCOMPARE(lines, QStringList{consoleLine});
    QTest::qWait(50);
    QCOMPARE(server.requests().size(), 0);
}

void TestWebClientOutcomes::blankPromptTextIsSent_data()
{
    QTest::addColumn<QString>("provider");
    for (const QString &provider : webClientProviders())
        QTest::newRow(qPrintable(provider)) << provider;
}

void TestWebClientOutcomes::blankPromptTextIsSent()
{
    QFETCH(QString, provider);
    TestHttpServer server;
    QVERIFY(server.start());
    auto client = makeHarness(provider, server.baseUrl());
    server.setReply(client->promptPath(),
                    CannedReply::json(client->promptReplyBody("<AIOutputContent>ok</AIOutputContent>")));

    StdoutCapture capture;
    const LLMResult result = awaitFuture(client->runPrompt(makePrompt("Blank", "   "), "  "));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), QStringLiteral("ok: ok"));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(lines.value(0), QStringLiteral("Running %1 chat with prompt: Blank").arg(provider));
}

void TestWebClientOutcomes::hugeErrorMessageIsCut_data()
{
    QTest::addColumn<QString>("provider");
    for (const QString &provider : webClientProviders())
        QTest::newRow(qPrintable(provider)) << provider;
}

// An 8 MiB message is under the reply cap, so it arrives whole; only its start
// may reach the user and the console.
void TestWebClientOutcomes::hugeErrorMessageIsCut()
{
    QFETCH(QString, provider);
    TestHttpServer server;
    QVERIFY(server.start());
    auto client = makeHarness(provider, server.baseUrl());
    QString message = QStringLiteral("quota\n");
    message += QString(8 * 1024 * 1024, QLatin1Char('x'));
    server.setReply(client->promptPath(), CannedReply::json(client->errorBody(message), 429));

    StdoutCapture capture;
    const LLMResult result = awaitFuture(client->runPrompt(makePrompt("T", "P"), "C"));
    const QStringList lines = capture.finish();

    QVERIFY(result.error);
    const QString kept = QStringLiteral("quota ") + QString(994, QLatin1Char('x'));
    QCOMPARE(result.error->description(), QStringLiteral("API Error: ") + kept);
    QCOMPARE(lines.value(lines.size() - 1), QStringLiteral("Error: %1 API error: %2").arg(provider, kept));
}

void TestWebClientOutcomes::keysWithControlCharacters_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("sentKey"); // empty: refused before any request
    for (const char *provider : {"OpenAI", "Gemini"}) {
        QTest::addRow("%s: line break inside", provider) << provider << "sk-abc\r\nX-Injected: 1"
                                                         << "";
        QTest::addRow("%s: tab inside", provider) << provider << "sk-a\tbc"
                                                  << "";
        QTest::addRow("%s: escape inside", provider) << provider
                                                     << "sk-\x1b"
                                                        "abc"
                                                     << "";
        QTest::addRow("%s: blanks and a line break at the ends", provider) << provider << "  sk-abc\n"
                                                                           << "sk-abc";
    }
}

void TestWebClientOutcomes::keysWithControlCharacters()
{
    QFETCH(QString, provider);
    QFETCH(QString, key);
    QFETCH(QString, sentKey);
    TestHttpServer server;
    QVERIFY(server.start());
    OpenAILLMService openAI;
    GeminiLLMService gemini(server.baseUrl() + QStringLiteral("/m/"));
    const bool isOpenAI = provider == QLatin1String("OpenAI");
    server.setFallbackReply(CannedReply::json(
        R"({"choices":[{"message":{"content":"hi"}}],"candidates":[{"content":{"parts":[{"text":"hi"}]}}]})"));

    StdoutCapture capture;
    const LLMResult result = isOpenAI ? awaitFuture(openAI.chat(QStringLiteral("Hi"), {}, key, QStringLiteral("m"),
                                                                server.baseUrl() + QStringLiteral("/c")))
                                      : awaitFuture(gemini.chat(QStringLiteral("Hi"), {}, key, QStringLiteral("m")));
    const QStringList lines = capture.finish();

    if (sentKey.isEmpty()) {
        QVERIFY(result.error);
        QCOMPARE(result.error->description(),
                 provider
                     + QStringLiteral(" API key contains a line break or another control character. Enter it again."));
        QCOMPARE(lines, QStringList{QStringLiteral("Error: API key contains control characters")});
        QTest::qWait(20);
        QCOMPARE(server.requests().size(), 0);
        return;
    }
    QCOMPARE(outcomeText(result), QStringLiteral("ok: hi"));
    const RecordedRequest request = server.lastRequest();
    QCOMPARE(isOpenAI ? request.header("Authorization") : request.header("X-goog-api-key"),
             (isOpenAI ? QByteArrayLiteral("Bearer ") : QByteArray()) + sentKey.toUtf8());
}

QTEST_GUILESS_MAIN(TestWebClientOutcomes)
#include "TestWebClientOutcomes.moc"
