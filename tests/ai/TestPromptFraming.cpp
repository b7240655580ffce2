#include "AITestSupport.h"
#include "ai/OnDeviceLLMService.h"
#include "ai/LLMServiceError.h"
#include "ai/PromptFraming.h"

#include <QtTest>

// The texts every prompt run sends, the shared error texts, and the on-device
// client, which on this system stops after its checks.
class TestPromptFraming : public QObject
{
    Q_OBJECT

private slots:
    void instructionAndWrappedInput();
    void promptReplyText_data();
    void promptReplyText();
    void errorDescriptions_data();
    void errorDescriptions();

    void transcript_data();
    void transcript();
    void onDeviceRequests_data();
    void onDeviceRequests();
};

void TestPromptFraming::instructionAndWrappedInput()
{
    QCOMPARE(PromptFraming::firstTagSentence.size(), 75);
    QCOMPARE(PromptFraming::secondTagSentence.size(), 77);
    QCOMPARE(PromptFraming::inputOpening.size(), 50);
    QCOMPARE(PromptFraming::inputClosing.size(), 19);

    const QString prompt = QStringLiteral("Fix the “grammar”.  ");
    const QString instruction = PromptFraming::instruction(prompt);
    QCOMPARE(instruction.size(), prompt.size() + 152);
    QCOMPARE(instruction,
             prompt
                 + "\nThe user content text is within the <UserInputContent></UserInputContent>."
                   "\nThe output MUST be returned inside <AIOutputContent></AIOutputContent> tags.");

    const QString content = QStringLiteral(" a </UserInputContent> <b>\n");
    const QString wrapped = PromptFraming::wrappedInput(content);
    QCOMPARE(wrapped.size(), content.size() + 69);
    QCOMPARE(wrapped, "Here is the input content text: <UserInputContent>" + content + "</UserInputContent>");
}

void TestPromptFraming::promptReplyText_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tags with blanks and line breaks") << "  Sure:\n<AIOutputContent>\n  Hello \n</AIOutputContent> x"
                                                      << "Hello";
    QTest::newRow("no tags") << "\n just text  \n"
                             << "just text";
    QTest::newRow("blanks inside tags") << "<AIOutputContent>   </AIOutputContent>"
                                        << "";
    QTest::newRow("opening tag only") << " <AIOutputContent> words "
                                      << "<AIOutputContent> words";
}

void TestPromptFraming::promptReplyText()
{
    QFETCH(QString, reply);
    QFETCH(QString, expected);
    QCOMPARE(PromptFraming::promptReplyText(reply), expected);
}

void TestPromptFraming::errorDescriptions_data()
{
    QTest::addColumn<LLMServiceError>("error");
    QTest::addColumn<QString>("expected");
    QTest::newRow("apiError") << LLMServiceError::apiError("HTTP 500") << "API Error: HTTP 500";
    QTest::newRow("networkError") << LLMServiceError::networkError(QNetworkReply::ConnectionRefusedError,
                                                                   "Connection refused")
                                  << "Network Error: Connection refused";
    QTest::newRow("unknown") << LLMServiceError::unknown("illegal value") << "Unknown Error: illegal value";
    QTest::newRow("unsupportedOS") << LLMServiceError::unsupportedOS()
                                   << "Apple Intelligence LLM is not supported on this OS version.";
    QTest::newRow("emptyPrompt") << LLMServiceError::emptyPrompt() << "Prompt text cannot be empty.";
    QTest::newRow("emptyContent") << LLMServiceError::emptyContent() << "Content cannot be empty.";
    QTest::newRow("missingAPIKey OpenAI")
        << LLMServiceError::missingAPIKey("OpenAI") << "OpenAI API key is not configured.";
    QTest::newRow("missingAPIKey Gemini")
        << LLMServiceError::missingAPIKey("Gemini") << "Gemini API key is not configured.";
    QTest::newRow("missingModel LM Studio")
        << LLMServiceError::missingModel("LM Studio") << "LM Studio model is not configured.";
    QTest::newRow("missingModel Ollama") << LLMServiceError::missingModel("Ollama") << "Ollama model is not configured.";
    QTest::newRow("invalidEndpoint") << LLMServiceError::invalidEndpoint() << "Invalid API endpoint.";
    QTest::newRow("invalidResponse Gemini")
        << LLMServiceError::invalidResponse("Gemini") << "Invalid response from Gemini.";
    QTest::newRow("invalidResponse LM Studio")
        << LLMServiceError::invalidResponse("LM Studio") << "Invalid response from LM Studio.";
}

void TestPromptFraming::errorDescriptions()
{
    QFETCH(LLMServiceError, error);
    QFETCH(QString, expected);
    QCOMPARE(error.description(), expected);
    QCOMPARE(outcomeText(LLMResult::failed(error)), "error: " + expected);
}

void TestPromptFraming::transcript_data()
{
    QTest::addColumn<LLMChatHistory>("history");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty history") << LLMChatHistory{} << QString();
    QTest::newRow("one pair") << LLMChatHistory{{"user", "Hello"}} << "Conversation so far:\nUser: Hello\n";
    QTest::newRow("roles other than exactly user")
        << LLMChatHistory{{"assistant", "a"}, {"User", "b"}, {"system", "c"}, {"user", " d \n"}}
        << "Conversation so far:\nAssistant: a\nAssistant: b\nAssistant: c\nUser:  d \n\n";

    LLMChatHistory twelve;
    QString lastTen = QStringLiteral("Conversation so far:\n");
    for (int i = 1; i <= 12; ++i) {
        twelve.append({i % 2 ? "user" : "assistant", QString("pair %1").arg(i)});
        if (i >= 3)
            lastTen += QString("%1: pair %2\n").arg(i % 2 ? "User" : "Assistant").arg(i);
    }
    QTest::newRow("only the last ten of twelve pairs") << twelve << lastTen;
}

void TestPromptFraming::transcript()
{
    QFETCH(LLMChatHistory, history);
    QFETCH(QString, expected);
    QCOMPARE(OnDeviceLLMService::transcript(history), expected);
}

void TestPromptFraming::onDeviceRequests_data()
{
    QTest::addColumn<bool>("chat");
    QTest::addColumn<QString>("text"); // the prompt text of a run, or the chat prompt
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("consoleLine");
    const char *unsupported = "Error: Apple Intelligence LLM not supported on this OS version";
    QTest::newRow("prompt run") << false << "Summarise."
                                << "Text"
                                << "Apple Intelligence LLM is not supported on this OS version." << unsupported;
    QTest::newRow("prompt run with blank content")
        << false << "Summarise."
        << "  "
        << "Apple Intelligence LLM is not supported on this OS version." << unsupported;
    QTest::newRow("prompt run, empty prompt text") << false << ""
                                                   << ""
                                                   << "Prompt text cannot be empty."
                                                   << "Error: Prompt text is empty";
    QTest::newRow("prompt run, empty content") << false << "Summarise."
                                               << ""
                                               << "Content cannot be empty."
                                               << "Error: Content is empty";
    QTest::newRow("chat") << true << "Hello"
                          << ""
                          << "Apple Intelligence LLM is not supported on this OS version." << unsupported;
    QTest::newRow("chat, empty prompt") << true << ""
                                        << ""
                                        << "Content cannot be empty."
                                        << "Error: Prompt is empty";
}

void TestPromptFraming::onDeviceRequests()
{
    QFETCH(bool, chat);
    QFETCH(QString, text);
    QFETCH(QString, content);
    QFETCH(QString, expected);
    QFETCH(QString, consoleLine);

    QVERIFY(!OnDeviceLLMService::isSupportedOS());
    OnDeviceLLMService client;
    StdoutCapture capture;
    const LLMResult result = chat ? awaitFuture(client.chat(text, {{"user", "before"}}))
                                  : awaitFuture(client.runPrompt(makePrompt("Summary", text), content));
    const QStringList lines = capture.finish();

    QCOMPARE(outcomeText(result), "error: " + expected);
    QCOMPARE(lines, QStringList{consoleLine});
}

QTEST_GUILESS_MAIN(TestPromptFraming)
#include "TestPromptFraming.moc"
