#include "AITestSupport.h"

#include "ai/GeminiLLMService.h"
#include "ai/LMStudioLLMService.h"
#include "ai/OllamaLLMService.h"
#include "ai/OnDeviceLLMService.h"
#include "ai/OpenAILLMService.h"

#include <QtTest>

// Every provider client refuses the same missing or broken arguments, in the
// same order, before anything is sent, each with its own name in the text.
class TestProviderPreconditions : public QObject
{
    Q_OBJECT

private slots:
    void refusals_data();
    void refusals();
};

namespace {

const QString onDevice = QStringLiteral("Apple Intelligence");
const QString badAddress = QStringLiteral("http://[::1");

// The arguments a provider does not take are left out of its call.
struct Arguments {
    bool chat = false;
    QString promptText;
    QString content;
    QString key;
    QString model;
    bool goodAddress = true;
};

// One client of each provider, pointed at the test server.
struct Clients {
    explicit Clients(const QString &serverBase)
        : serverBase(serverBase)
        // Gemini's address is its models base, the model and ":generateContent".
        , gemini(serverBase + QStringLiteral("/m/"))
        , geminiAtBadAddress(badAddress + QStringLiteral("/m/"))
    {
    }

    QFuture<LLMResult> call(const QString &provider, const Arguments &a)
    {
        const AIPrompt prompt = makePrompt(QStringLiteral("T"), a.promptText);
        const QString base = a.goodAddress ? serverBase : badAddress;
        if (provider == onDevice)
            return a.chat ? onDeviceModel.chat(a.promptText, {}) : onDeviceModel.runPrompt(prompt, a.content);
        if (provider == QLatin1String("OpenAI")) {
            const QString endpoint = base + QStringLiteral("/c");
            return a.chat ? openAI.chat(a.promptText, {}, a.key, a.model, endpoint)
                          : openAI.runPrompt(prompt, a.content, a.key, a.model, endpoint);
        }
        if (provider == QLatin1String("Gemini")) {
            GeminiLLMService &client = a.goodAddress ? gemini : geminiAtBadAddress;
            return a.chat ? client.chat(a.promptText, {}, a.key, a.model)
                          : client.runPrompt(prompt, a.content, a.key, a.model);
        }
        LocalLLMService &client = provider == QLatin1String("Ollama") ? static_cast<LocalLLMService &>(ollama) : lmStudio;
        return a.chat ? client.chat(a.promptText, {}, base, a.model)
                      : client.runPrompt(prompt, a.content, a.model, base + client.configuration().promptRunPath);
    }

    QString serverBase;
    OnDeviceLLMService onDeviceModel;
    OpenAILLMService openAI;
    GeminiLLMService gemini;
    GeminiLLMService geminiAtBadAddress;
    OllamaLLMService ollama;
    LMStudioLLMService lmStudio;
};

} // namespace

Q_DECLARE_METATYPE(Arguments)

void TestProviderPreconditions::refusals_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<Arguments>("arguments");
    // "%P" stands for the provider's name; an empty console line: the request goes.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("consoleLine");

    enum Takes { everyProvider, aModel, aKey };
    struct Row {
        const char *name;
        Takes takes;
        Arguments arguments;
        const char *expected;
        const char *consoleLine;
    };
    const Row rows[] = {
        {"empty prompt text",
         everyProvider,
         {false, "", "text", "k", "m", true},
         "Prompt text cannot be empty.",
         "Error: Prompt text is empty"},
        {"nothing given: the prompt text is tested first",
         everyProvider,
         {false, "", "", "", "", false},
         "Prompt text cannot be empty.",
         "Error: Prompt text is empty"},
        {"empty content before the provider's own arguments",
         everyProvider,
         {false, "Do it.", "", "", "", false},
         "Content cannot be empty.",
         "Error: Content is empty"},
        {"empty chat prompt is empty content",
         everyProvider,
         {true, "", "", "", "", false},
         "Content cannot be empty.",
         "Error: Prompt is empty"},
        {"missing key before the model",
         aKey,
         {false, "P", "C", "", "", false},
         "%P API key is not configured.",
         "Error: API key is missing"},
        {"chat: missing key before the model",
         aKey,
         {true, "Hi", "", "", "", false},
         "%P API key is not configured.",
         "Error: API key is missing"},
        {"key of blanks and a line break is missing",
         aKey,
         {true, "Hi", "", " \n ", "m", true},
         "%P API key is not configured.",
         "Error: API key is missing"},
        {"key with a line break before the model",
         aKey,
         {false, "P", "C", "a\nb", "", false},
         "%P API key contains a line break or another control character. Enter it again.",
         "Error: API key contains control characters"},
        {"missing model before the address",
         aModel,
         {false, "P", "C", "k", "", false},
         "%P model is not configured.",
         "Error: Model is missing"},
        {"chat: missing model before the address",
         aModel,
         {true, "Hi", "", "k", "", false},
         "%P model is not configured.",
         "Error: Model is missing"},
        {"address that does not parse",
         aModel,
         {false, "P", "C", "k", "m", false},
         "Invalid API endpoint.",
         "Error: Invalid endpoint %A"},
        {"chat: address that does not parse",
         aModel,
         {true, "Hi", "", "k", "m", false},
         "Invalid API endpoint.",
         "Error: Invalid endpoint %A"},
        {"blanks are not empty", aModel, {false, " ", " ", " k ", "m", true}, "", ""},
        {"chat: a blank is not empty", aModel, {true, " ", "", "k", "m", true}, "", ""},
    };
    for (const QString &provider : QStringList{onDevice} + webClientProviders()) {
        const bool takesKey = provider == QLatin1String("OpenAI") || provider == QLatin1String("Gemini");
        for (const Row &row : rows) {
            if ((row.takes == aKey && !takesKey) || (row.takes == aModel && provider == onDevice))
                continue;
            // Gemini's address is its own, so its line names a URL, not a path.
            const QString consoleLine = QString::fromUtf8(row.consoleLine)
                                            .replace(QLatin1String("%A"),
                                                     provider == QLatin1String("Gemini") ? QStringLiteral("URL")
                                                                                         : QStringLiteral("path"));
            QTest::addRow("%s: %s", qPrintable(provider), row.name)
                << provider << row.arguments << QString::fromUtf8(row.expected).replace(QLatin1String("%P"), provider)
                << consoleLine;
        }
        if (provider == onDevice) {
            QTest::addRow("%s: arguments that pass meet the system check", qPrintable(provider))
                << provider << Arguments{false, " ", " ", "", "", false}
                << "Apple Intelligence LLM is not supported on this OS version."
                << "Error: Apple Intelligence LLM not supported on this OS version";
        }
    }
}

void TestProviderPreconditions::refusals()
{
    QFETCH(QString, provider);
    QFETCH(Arguments, arguments);
    QFETCH(QString, expected);
    QFETCH(QString, consoleLine);

    TestHttpServer server;
    QVERIFY(server.start());
    // One body in every provider's success shape.
    server.setFallbackReply(CannedReply::json(R"({"choices":[{"message":{"content":"fine"}}],)"
                                              R"("candidates":[{"content":{"parts":[{"text":"fine"}]}}],)"
                                              R"("response":"fine","message":{"content":"fine"}})"));

    Clients clients(server.baseUrl());
    StdoutCapture capture;
    const LLMResult result = awaitFuture(clients.call(provider, arguments));
    const QStringList lines = capture.finish();

    if (consoleLine.isEmpty()) {
        QCOMPARE(outcomeText(result), QStringLiteral("ok: fine"));
        QCOMPARE(server.requests().size(), 1);
        return;
    }
    QCOMPARE(outcomeText(result), QStringLiteral("error: ") + expected);
    QCOMPARE(lines, QStringList{consoleLine});
    QTest::qWait(20);
    QCOMPARE(server.requests().size(), 0);
}

QTEST_GUILESS_MAIN(TestProviderPreconditions)
#include "TestProviderPreconditions.moc"
