#include "AITestSupport.h"
#include "FaultySecretStore.h"
#include "StoreFixture.h"
#include "ProviderReplies.h"
#include "TestHttpServer.h"

#include "ai/AIChattingInputViewModel.h"
#include "ai/AIPromptViewModel.h"
#include "ai/AIServiceViewModel.h"
#include "ai/OnDeviceLLMService.h"
#include "ai/GeminiLLMService.h"
#include "ai/LMStudioLLMService.h"
#include "ai/OllamaLLMService.h"
#include "ai/OpenAILLMService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QtTest>

using namespace ProviderReplies;

namespace {

// The (role, content) pairs of an OpenAI-style or Ollama request body.
QList<QPair<QString, QString>> sentMessages(const RecordedRequest &request)
{
    QList<QPair<QString, QString>> out;
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    for (const QJsonValue &v : body.value("messages").toArray())
        out.append({v.toObject().value("role").toString(), v.toObject().value("content").toString()});
    return out;
}

} // namespace

class TestAIChattingInputViewModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<StoreFixture> m_fixture;
    std::unique_ptr<QSettings> m_defaults;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<OpenAILLMService> m_openAI;
    std::unique_ptr<GeminiLLMService> m_gemini;
    std::unique_ptr<OllamaLLMService> m_ollama;
    std::unique_ptr<LMStudioLLMService> m_lmstudio;
    std::unique_ptr<AIPromptViewModel> m_library;
    std::unique_ptr<AIServiceViewModel> m_registry;

    QString openAIPath() const { return QStringLiteral("/v1/chat/completions"); }

    // Stores a service and makes it the only default.
    void useService(AIServiceProvider provider, std::optional<QString> endpoint,
                    QString apiKey = QStringLiteral("sk-test"))
    {
        AIServiceInstance service(provider, std::nullopt, QStringLiteral("test-model"), apiKey, std::move(endpoint));
        QVERIFY(m_fixture->store().insert(service));
        m_registry->fetchServices();
        QVERIFY(m_registry->saveService(service, std::nullopt, service.modelName, service.apiKey, service.endpointURL,
                                        true));
    }

    std::unique_ptr<AIChattingInputViewModel> makeConversation()
    {
        auto chat = std::make_unique<AIChattingInputViewModel>(m_fixture->store());
        chat->setAIServiceViewModel(m_registry.get());
        chat->setAIPromptViewModel(m_library.get());
        AIProviderDispatcher::Clients clients;
        clients.openAI = m_openAI.get();
        clients.gemini = m_gemini.get();
        clients.ollama = m_ollama.get();
        clients.lmstudio = m_lmstudio.get();
        clients.openAIEndpoint = m_server->baseUrl() + openAIPath();
        chat->setProviderDispatcher(AIProviderDispatcher(clients));
        return chat;
    }

    // Sends the text and waits until the reply (or failure) is stored.
    AIMessage sendAndWait(AIChattingInputViewModel &chat, const QString &text)
    {
        const qsizetype before = chat.messages().size();
        chat.setMessageText(text);
        chat.sendMessage();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(chat.messages().size() == before + 2 && !chat.isLoading(), defaultWaitMs); }();
        return chat.messages().value(chat.messages().size() - 1);
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<StoreFixture>();
        QVERIFY(m_fixture->isValid());
        m_defaults = std::make_unique<QSettings>(m_fixture->dirPath() + "/defaults.ini", QSettings::IniFormat);
        m_server = std::make_unique<TestHttpServer>();
        QVERIFY(m_server->start());
        m_openAI = std::make_unique<OpenAILLMService>();
        m_gemini = std::make_unique<GeminiLLMService>(m_server->baseUrl() + "/v1beta/models/");
        m_ollama = std::make_unique<OllamaLLMService>();
        m_lmstudio = std::make_unique<LMStudioLLMService>();
        m_library = std::make_unique<AIPromptViewModel>(m_fixture->store(), m_defaults.get());
        m_registry = std::make_unique<AIServiceViewModel>(m_fixture->store());
    }

    void expandPromptCommand_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<QString>("sentAfterPromptText"); // what follows the prompt's text

        QTest::newRow("command and text")
            << "/[Paragraph Summary] notes from today"
            << "notes from today" << true << "\n\n The user input content is as following: \nnotes from today";
        QTest::newRow("line break after command")
            << "/[Paragraph Summary]\nline one\nline two"
            << "line one\nline two" << true << "\n\n The user input content is as following: \nline one\nline two";
        QTest::newRow("command alone") << "/[Paragraph Summary]"
                                       << "Paragraph Summary" << true << "";
        QTest::newRow("other letter case") << "/[paragraph summary] x"
                                           << "/[paragraph summary] x" << false << "";
        QTest::newRow("blank inside brackets") << "/[Paragraph Summary ] x"
                                               << "/[Paragraph Summary ] x" << false << "";
        QTest::newRow("empty brackets") << "/[] x"
                                        << "/[] x" << false << "";
        QTest::newRow("not at the start") << "see /[Paragraph Summary] x"
                                          << "see /[Paragraph Summary] x" << false << "";
        QTest::newRow("unknown title") << "/[Nope] x"
                                       << "/[Nope] x" << false << "";
    }

    void expandPromptCommand()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QFETCH(bool, expanded);
        QFETCH(QString, sentAfterPromptText);

        auto chat = makeConversation();
        const auto result = chat->expandPromptCommand(text);
        QCOMPARE(result.textToStore, stored);
        QCOMPARE(result.promptTitle.has_value(), expanded);
        if (expanded) {
            const QString promptText = m_library->prompts().first().promptText;
            QCOMPARE(result.promptTitle.value_or(QString()), QStringLiteral("Paragraph Summary"));
            QCOMPARE(result.promptToSend.value_or(QString()), promptText + sentAfterPromptText);
        } else {
            QVERIFY(!result.promptToSend);
        }
    }

    void switchedOffPromptStillExpands()
    {
        m_library->togglePromptEnabled(m_library->prompts().first());
        auto chat = makeConversation();
        QVERIFY(chat->expandPromptCommand(QStringLiteral("/[Paragraph Summary] x")).promptToSend);
    }

    // The message being answered is the prompt; it is not also the history's last
    // turn, so the service sees it once.
    void historyHoldsEarlierTurnsOnly()
    {
        useService(AIServiceProvider::openAI, QStringLiteral("https://elsewhere.invalid/v1/chat/completions"));
        m_server->setReply(openAIPath().toUtf8(), CannedReply::json(chatCompletion(QStringLiteral("  first answer\n"))));
        auto chat = makeConversation();

        const AIMessage first = sendAndWait(*chat, QStringLiteral("  hello  "));
        QCOMPARE(first.content, QStringLiteral("  first answer\n"));
        QCOMPARE(first.role, AIMessage::MessageRole::assistant);
        QCOMPARE(first.providerRawValue.value_or(QString()), QStringLiteral("OpenAI"));
        QCOMPARE(sentMessages(m_server->lastRequest()), (QList<QPair<QString, QString>>{{"user", "hello"}}));
        QCOMPARE(chat->messages().first().content, QStringLiteral("hello"));
        QCOMPARE(chat->messageText(), QString());

        sendAndWait(*chat, QStringLiteral("/[Paragraph Summary] more"));
        const QString promptText = m_library->prompts().first().promptText;
        QCOMPARE(sentMessages(m_server->lastRequest()),
                 (QList<QPair<QString, QString>>{
                     {"user", "hello"},
                     {"assistant", "  first answer\n"},
                     {"user", promptText + "\n\n The user input content is as following: \nmore"}}));
        // The stored endpoint of an OpenAI service is never used.
        QCOMPARE(m_server->lastRequest().path, openAIPath().toUtf8());
        const AIMessage question = chat->messages().at(2);
        QCOMPARE(question.content, QStringLiteral("more"));
        QCOMPARE(question.promptTitle.value_or(QString()), QStringLiteral("Paragraph Summary"));
    }

    // What the chat shows in place of an answer is not sent back as a turn: not
    // the request to configure a service, not the text of a failed reply.
    void failureTextsAreNotSentAsTurns_data()
    {
        QTest::addColumn<bool>("serviceAtFirst");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no service yet") << false << "Please configure an AI service in Settings first.";
        QTest::newRow("the service failed") << true << "Sorry, I encountered an error: ";
    }

    void failureTextsAreNotSentAsTurns()
    {
        QFETCH(bool, serviceAtFirst);
        QFETCH(QString, shown);
        if (serviceAtFirst)
            useService(AIServiceProvider::openAI, std::nullopt);
        m_server->setReply(openAIPath().toUtf8(), CannedReply::json(R"({"error":{"message":"busy"}})", 500));
        auto chat = makeConversation();
        QVERIFY(sendAndWait(*chat, QStringLiteral("first")).content.startsWith(shown));

        if (!serviceAtFirst)
            useService(AIServiceProvider::openAI, std::nullopt);
        m_server->setReply(openAIPath().toUtf8(), CannedReply::json(chatCompletion(QStringLiteral("answer"))));
        QCOMPARE(sendAndWait(*chat, QStringLiteral("second")).content, QStringLiteral("answer"));
        QCOMPARE(sentMessages(m_server->lastRequest()),
                 (QList<QPair<QString, QString>>{{"user", "first"}, {"user", "second"}}));

        sendAndWait(*chat, QStringLiteral("third"));
        QCOMPARE(sentMessages(m_server->lastRequest()),
                 (QList<QPair<QString, QString>>{
                     {"user", "first"}, {"user", "second"}, {"assistant", "answer"}, {"user", "third"}}));
    }

    void secondSendWhileFirstIsPending()
    {
        useService(AIServiceProvider::openAI, std::nullopt);
        m_server->setReply(openAIPath().toUtf8(), CannedReply::json(chatCompletion(QStringLiteral("ok"))));
        auto chat = makeConversation();
        chat->setMessageText(QStringLiteral("one"));
        chat->sendMessage();
        chat->setMessageText(QStringLiteral("two"));
        chat->sendMessage();
        QVERIFY(chat->isLoading());
        QVERIFY(m_server->waitForRequests(2));
        QTRY_COMPARE(chat->messages().size(), 4);
        QTRY_VERIFY(!chat->isLoading());
        QList<QList<QPair<QString, QString>>> bodies;
        for (const RecordedRequest &r : m_server->requests())
            bodies << sentMessages(r);
        QVERIFY(bodies.contains(QList<QPair<QString, QString>>{{"user", "one"}, {"user", "two"}}));
    }

    void providerDispatch_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("endpointPath"); // appended to the server's address
        QTest::addColumn<QByteArray>("replyPath");
        QTest::addColumn<QByteArray>("replyBody");

        QTest::newRow("Gemini") << "Gemini" << QString("/ignored")
                                << QByteArray("/v1beta/models/test-model:generateContent") << geminiReply("from gemini");
        QTest::newRow("Ollama") << "Ollama" << QString() << QByteArray("/api/chat") << ollamaChatReply("from ollama");
        QTest::newRow("LM Studio") << "LM Studio" << QString() << QByteArray("/v1/chat/completions")
                                   << chatCompletion("from lm studio");
    }

    void providerDispatch()
    {
        QFETCH(QString, provider);
        QFETCH(QString, endpointPath);
        QFETCH(QByteArray, replyPath);
        QFETCH(QByteArray, replyBody);

        useService(*fromRawValue<AIServiceProvider>(provider), m_server->baseUrl() + endpointPath);
        m_server->setReply(replyPath, CannedReply::json(replyBody));
        auto chat = makeConversation();
        const AIMessage reply = sendAndWait(*chat, QStringLiteral("question"));
        QCOMPARE(m_server->lastRequest().path, replyPath);
        QVERIFY(reply.content.startsWith(QStringLiteral("from ")));
        QCOMPARE(reply.providerRawValue.value_or(QString()), provider);
    }

    void failureTexts_data()
    {
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");

        QTest::newRow("HTTP error without body") << "sk" << 500 << "Sorry, I encountered an error: API Error: HTTP 500";
        QTest::newRow("missing key") << "" << 200 << "Sorry, I encountered an error: OpenAI API key is not configured.";
    }

    void failureTexts()
    {
        QFETCH(QString, apiKey);
        QFETCH(int, status);
        QFETCH(QString, expected);

        useService(AIServiceProvider::openAI, std::nullopt, apiKey);
        m_server->setReply(openAIPath().toUtf8(),
                           status == 200 ? CannedReply::json(chatCompletion("x"))
                                         : CannedReply::text("", "text/plain", status));
        auto chat = makeConversation();
        const AIMessage reply = sendAndWait(*chat, QStringLiteral("question"));
        QCOMPARE(reply.content, expected);
        QCOMPARE(reply.providerRawValue.value_or(QString()), QStringLiteral("OpenAI"));
        QCOMPARE(m_fixture->store().fetchMessages()->last().content, expected);
    }

    void onDeviceEntryIsNotSupportedHere()
    {
        QVERIFY(m_registry->saveService(m_registry->appleIntelligenceService(), std::nullopt,
                                        QStringLiteral("apple-intelligence"), QString(), QString(), true));
        auto chat = makeConversation();
        const AIMessage reply = sendAndWait(*chat, QStringLiteral("question"));
        QCOMPARE(reply.content,
                 QStringLiteral("Sorry, I encountered an error: Apple Intelligence LLM is not "
                                "supported on this OS version."));
        QCOMPARE(reply.providerRawValue.value_or(QString()), QStringLiteral("Apple Intelligence"));
    }

    // At launch the key is still on its way from the keyring: a message sent
    // meanwhile waits for it, shown as loading, and goes out with it.
    void messageSentBeforeTheKeyCameWaitsForIt()
    {
        FaultySecretStore secrets;
        const QString path = m_fixture->dirPath() + QStringLiteral("/late-key.store");
        AIServiceInstance service(AIServiceProvider::openAI, std::nullopt, QStringLiteral("test-model"),
                                  QStringLiteral("sk-waited"));
        service.isDefault = true;
        {
            auto store = Store::open(path, &secrets);
            QVERIFY(store && (*store)->insert(service));
        }
        secrets.stallMs = 150;
        auto store = Store::open(path, &secrets);
        QVERIFY(store);
        m_registry = std::make_unique<AIServiceViewModel>(**store);
        QVERIFY(m_registry->defaultService() && m_registry->defaultService()->apiKeyPending);
        m_server->setReply(openAIPath().toUtf8(), CannedReply::json(chatCompletion(QStringLiteral("answered"))));
        auto chat = std::make_unique<AIChattingInputViewModel>(**store);
        chat->setAIServiceViewModel(m_registry.get());
        AIProviderDispatcher::Clients clients;
        clients.openAI = m_openAI.get();
        clients.openAIEndpoint = m_server->baseUrl() + openAIPath();
        chat->setProviderDispatcher(AIProviderDispatcher(clients));

        chat->setMessageText(QStringLiteral("question"));
        chat->sendMessage();
        QVERIFY(chat->isLoading());
        QTest::qWait(50);
        QCOMPARE(m_server->requests().size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(chat->messages().size() == 2 && !chat->isLoading(), defaultWaitMs);
        QCOMPARE(chat->messages().last().content, QStringLiteral("answered"));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->lastRequest().header("Authorization"), QByteArray("Bearer sk-waited"));
        chat.reset();
        m_registry.reset();
    }

    // Whatever path a request takes, a key still on its way is never sent as
    // no key: the request is refused, nothing leaves.
    void aKeyOnItsWayIsNeverSentAsNoKey_data()
    {
        QTest::addColumn<AIServiceProvider>("provider");
        QTest::addColumn<bool>("promptRun");
        QTest::newRow("OpenAI chat") << AIServiceProvider::openAI << false;
        QTest::newRow("OpenAI prompt run") << AIServiceProvider::openAI << true;
        QTest::newRow("Gemini chat") << AIServiceProvider::gemini << false;
        QTest::newRow("Gemini prompt run") << AIServiceProvider::gemini << true;
    }

    void aKeyOnItsWayIsNeverSentAsNoKey()
    {
        QFETCH(AIServiceProvider, provider);
        QFETCH(bool, promptRun);
        AIServiceInstance service(provider, std::nullopt, QStringLiteral("test-model"), QString());
        service.apiKeyUnread = true;
        service.apiKeyPending = true;
        AIProviderDispatcher::Clients clients;
        clients.openAI = m_openAI.get();
        clients.gemini = m_gemini.get();
        clients.openAIEndpoint = m_server->baseUrl() + openAIPath();
        const AIProviderDispatcher dispatcher(clients);
        auto answer = promptRun
            ? dispatcher.runPrompt(service, makePrompt(QStringLiteral("Summary"), QStringLiteral("Summarise this.")),
                                   QStringLiteral("a note"))
            : dispatcher.chat(service, QStringLiteral("question"), {});
        QTRY_VERIFY(answer.isFinished());
        const LLMResult result = answer.result();
        QVERIFY(!result.success);
        QVERIFY2(result.error && result.error->description().contains(QStringLiteral("keyring")),
                 qPrintable(result.error ? result.error->description() : QStringLiteral("no error")));
        QCOMPARE(m_server->requests().size(), 0);
    }

    void noDefaultService()
    {
        auto chat = makeConversation();
        const AIMessage reply = sendAndWait(*chat, QStringLiteral("question"));
        QCOMPARE(reply.content, QStringLiteral("Please configure an AI service in Settings first."));
        QVERIFY(!reply.providerRawValue);
        QVERIFY(!chat->isLoading());
        QCOMPARE(m_server->requests().size(), 0);
    }

    void noRegistry()
    {
        auto chat = makeConversation();
        chat->setAIServiceViewModel(nullptr);
        StdoutCapture console;
        chat->setMessageText(QStringLiteral("question"));
        chat->sendMessage();
        QCOMPARE(console.finish(), QStringList{"No AI service view model"});
        QCOMPARE(chat->messages().size(), 1);
        QVERIFY(!chat->isLoading());
    }

    void blankInputDoesNothing()
    {
        auto chat = makeConversation();
        chat->setMessageText(QStringLiteral(" \n\t "));
        chat->sendMessage();
        QCOMPARE(chat->messageText(), QStringLiteral(" \n\t "));
        QVERIFY(chat->messages().isEmpty());
        QVERIFY(!chat->isLoading());
    }

    void failedSaveOfQuestionKeepsTheText()
    {
        useService(AIServiceProvider::openAI, std::nullopt);
        auto chat = makeConversation();
        QVERIFY(m_fixture->breakWrites(QStringLiteral("AIMessage")));
        StdoutCapture console;
        chat->setMessageText(QStringLiteral("question"));
        chat->sendMessage();
        const QStringList lines = console.finish();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(QStringLiteral("Error saving user message: ")));
        QCOMPARE(chat->messageText(), QStringLiteral("question"));
        QVERIFY(chat->messages().isEmpty());
        QVERIFY(!chat->isLoading());
        QCOMPARE(m_server->requests().size(), 0);
    }

    void conversationSurvivesRestart()
    {
        useService(AIServiceProvider::openAI, std::nullopt);
        m_server->setReply(openAIPath().toUtf8(), CannedReply::json(chatCompletion(QStringLiteral("answer"))));
        {
            auto chat = makeConversation();
            sendAndWait(*chat, QStringLiteral("question"));
        }
        auto relaunched = makeConversation();
        QCOMPARE(relaunched->messages().size(), 2);
        QCOMPARE(relaunched->messages().first().content, QStringLiteral("question"));
        QCOMPARE(relaunched->messages().last().content, QStringLiteral("answer"));
    }

    void clearing()
    {
        auto chat = makeConversation();
        sendAndWait(*chat, QStringLiteral("question"));
        QVERIFY(chat->clearMessages());
        QVERIFY(chat->messages().isEmpty());
        QCOMPARE(m_fixture->store().fetchMessages()->size(), 0);
    }

    void failedClearKeepsTheConversation()
    {
        auto chat = makeConversation();
        sendAndWait(*chat, QStringLiteral("question"));
        QVERIFY(m_fixture->breakWrites(QStringLiteral("AIMessage")));
        QVERIFY(!chat->clearMessages());
        QCOMPARE(chat->messages().size(), 2);
        QCOMPARE(m_fixture->store().fetchMessages()->size(), 2);
    }

    void appendTranscribedText_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("empty composer") << ""
                                        << "dictated";
        QTest::newRow("text in composer") << "typed"
                                          << "typed dictated";
        QTest::newRow("blanks count as text") << "  "
                                              << "   dictated";
    }

    void appendTranscribedText()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        auto chat = makeConversation();
        chat->setMessageText(before);
        chat->appendTranscribedText(QStringLiteral("dictated"));
        QCOMPARE(chat->messageText(), after);
    }
};

QTEST_GUILESS_MAIN(TestAIChattingInputViewModel)
#include "TestAIChattingInputViewModel.moc"
