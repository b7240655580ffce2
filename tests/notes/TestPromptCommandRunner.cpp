#include "NotesFixture.h"
#include "ProviderReplies.h"
#include "TestHttpServer.h"

#include "ai/AIPromptViewModel.h"
#include "ai/AIServiceViewModel.h"
#include "ai/GeminiLLMService.h"
#include "ai/LMStudioLLMService.h"
#include "ai/OllamaLLMService.h"
#include "ai/OpenAILLMService.h"
#include "notes/ContentViewModel.h"
#include "notes/PromptCommandRunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QtTest>

using namespace ProviderReplies;

namespace {

QString tagged(const QString &text)
{
    return QStringLiteral("<AIOutputContent>") + text + QStringLiteral("</AIOutputContent>");
}

} // namespace

class TestPromptCommandRunner : public QObject
{
    Q_OBJECT

    std::unique_ptr<NotesFixture> m_fixture;
    std::unique_ptr<QSettings> m_defaults;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<OpenAILLMService> m_openAI;
    std::unique_ptr<GeminiLLMService> m_gemini;
    std::unique_ptr<OllamaLLMService> m_ollama;
    std::unique_ptr<LMStudioLLMService> m_lmstudio;
    std::unique_ptr<AIPromptViewModel> m_library;
    std::unique_ptr<AIServiceViewModel> m_registry;
    std::unique_ptr<ContentViewModel> m_timeline;
    std::unique_ptr<PromptCommandRunner> m_runner;

    const QByteArray openAIPath = "/v1/chat/completions";

    AIPrompt systemPrompt(const QString &identifier) const
    {
        for (const AIPrompt &p : m_library->prompts()) {
            if (p.systemPromptID == identifier)
                return p;
        }
        return {};
    }

    void useService(AIServiceProvider provider, std::optional<QString> endpoint)
    {
        AIServiceInstance service(provider, std::nullopt, QStringLiteral("test-model"), QStringLiteral("sk-test"),
                                  std::move(endpoint));
        QVERIFY(m_fixture->store().insert(service));
        m_registry->fetchServices();
        QVERIFY(m_registry->saveService(service, std::nullopt, service.modelName, service.apiKey, service.endpointURL,
                                        true));
    }

    Category addCategory(const QString &name)
    {
        Category c(name, QStringLiteral("#FF0000"));
        [&] { QVERIFY(m_fixture->store().insert(c)); }();
        return c;
    }

    // Waits for the reply note (the newest note once there are `count` notes).
    Note waitForNotes(qsizetype count)
    {
        [&] { QTRY_COMPARE_WITH_TIMEOUT(m_timeline->allNotes().size(), count, defaultWaitMs); }();
        return m_timeline->allNotes().value(0);
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<NotesFixture>();
        QVERIFY(m_fixture->isValid());
        m_defaults = std::make_unique<QSettings>(m_fixture->basePath() + "/defaults.ini", QSettings::IniFormat);
        m_server = std::make_unique<TestHttpServer>();
        QVERIFY(m_server->start());
        m_openAI = std::make_unique<OpenAILLMService>();
        m_gemini = std::make_unique<GeminiLLMService>(m_server->baseUrl() + "/v1beta/models/");
        m_ollama = std::make_unique<OllamaLLMService>();
        m_lmstudio = std::make_unique<LMStudioLLMService>();
        m_library = std::make_unique<AIPromptViewModel>(m_fixture->store(), m_defaults.get());
        m_registry = std::make_unique<AIServiceViewModel>(m_fixture->store());
        m_timeline = std::make_unique<ContentViewModel>(m_fixture->store());
        m_runner = std::make_unique<PromptCommandRunner>(m_fixture->store(), *m_timeline, m_library.get(),
                                                         m_registry.get());
        AIProviderDispatcher::Clients clients;
        clients.openAI = m_openAI.get();
        clients.gemini = m_gemini.get();
        clients.ollama = m_ollama.get();
        clients.lmstudio = m_lmstudio.get();
        clients.openAIEndpoint = m_server->baseUrl() + QString::fromLatin1(openAIPath);
        m_runner->setProviderDispatcher(AIProviderDispatcher(clients));
    }

    void cleanup()
    {
        m_runner.reset();
        m_timeline.reset();
    }

    void parsePromptCommand_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("prompt"); // empty: no command
        QTest::addColumn<QString>("text");

        QTest::newRow("exact title") << "/[Paragraph Summary] hello"
                                     << "Paragraph Summary"
                                     << "hello";
        QTest::newRow("other letter case") << "/[paragraph SUMMARY] hello"
                                           << "Paragraph Summary"
                                           << "hello";
        QTest::newRow("blank after the bracket") << "/[ Paragraph Summary] x"
                                                 << ""
                                                 << "";
        QTest::newRow("blank before the bracket") << "/[Paragraph Summary ] x"
                                                  << ""
                                                  << "";
        QTest::newRow("leading blank") << " /[Paragraph Summary] x"
                                       << ""
                                       << "";
        QTest::newRow("empty title") << "/[] x"
                                     << ""
                                     << "";
        QTest::newRow("no closing bracket") << "/[Paragraph Summary x"
                                            << ""
                                            << "";
        QTest::newRow("unknown title") << "/[Nope] x"
                                       << ""
                                       << "";
        QTest::newRow("empty text") << "/[Paragraph Summary]"
                                    << "Paragraph Summary"
                                    << "";
        QTest::newRow("blanks and tabs trimmed, line breaks kept")
            << "/[Paragraph Summary] \t\u00A0\nline one\nline two \t\n"
            << "Paragraph Summary"
            << "\nline one\nline two \t\n";
        QTest::newRow("first closing bracket ends the title") << "/[Paragraph Summary]] x"
                                                              << "Paragraph Summary"
                                                              << "] x";
    }

    void parsePromptCommand()
    {
        QFETCH(QString, message);
        QFETCH(QString, prompt);
        QFETCH(QString, text);

        const auto command = m_runner->parsePromptCommand(message);
        QCOMPARE(command.has_value(), !prompt.isEmpty());
        if (command) {
            QCOMPARE(command->prompt.title, prompt);
            QCOMPARE(command->text, text);
        }
    }

    void disabledPromptIsNoCommand()
    {
        m_library->togglePromptEnabled(systemPrompt(QStringLiteral("summary")));
        QVERIFY(!m_runner->parsePromptCommand(QStringLiteral("/[Paragraph Summary] x")));
    }

    void earlierPromptWinsOnCaseOnlyDifference()
    {
        m_library->setNewPromptTitle(QStringLiteral("Mine"));
        m_library->addPrompt();
        QTest::qWait(5);
        m_library->setNewPromptTitle(QStringLiteral("MINE"));
        m_library->addPrompt();
        // The library lists the user's prompts newest first.
        QCOMPARE(m_runner->parsePromptCommand(QStringLiteral("/[mine] x"))->prompt.title, QStringLiteral("MINE"));
    }

    void commandNote_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("content");
        QTest::newRow("with text") << "hello there"
                                   << "/[Paragraph Summary] hello there";
        QTest::newRow("no text") << ""
                                 << "/[Paragraph Summary]";
        QTest::newRow("a link") << "https://example.org"
                                << "/[Paragraph Summary] https://example.org";
    }

    void commandNote()
    {
        QFETCH(QString, text);
        QFETCH(QString, content);

        const Category work = addCategory(QStringLiteral("Work"));
        const AIPrompt summary = systemPrompt(QStringLiteral("summary"));
        const QDateTime sentAt = NotesFixture::at(3);
        const auto note = m_runner->runPromptCommand(summary, text, work, sentAt);
        QVERIFY(note);
        QCOMPARE(m_timeline->allNotes().first().id, note->id);
        const Note stored = *m_fixture->store().fetchNote(note->id).value();
        QCOMPARE(stored.content, content);
        QCOMPARE(stored.noteType(), Note::NoteType::text);
        QCOMPARE(stored.isResponse, std::optional<bool>(false));
        QCOMPARE(stored.promptId, std::optional<QUuid>(summary.id));
        QCOMPARE(stored.categoryId, std::optional<QUuid>(work.id));
        QCOMPARE(stored.timestamp, sentAt);
    }

    void commandNoteTakesShownCategoryWhenSendHasNone()
    {
        const Category shown = addCategory(QStringLiteral("Shown"));
        m_timeline->setSelectedCategory(shown);
        const auto note = m_runner->runPromptCommand(systemPrompt(QStringLiteral("summary")), QStringLiteral("x"),
                                                     std::nullopt, QDateTime::currentDateTime());
        QCOMPARE(note->categoryId, std::optional<QUuid>(shown.id));
    }

    void providerDispatch_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("endpoint"); // after the server's address; "-" for none
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("OpenAI ignores its stored endpoint")
            << "OpenAI"
            << "/elsewhere" << openAIPath << chatCompletion(tagged(" summary of it "));
        QTest::newRow("Gemini") << "Gemini"
                                << "/elsewhere" << QByteArray("/v1beta/models/test-model:generateContent")
                                << geminiReply(tagged("summary of it"));
        // The address is joined as text ("...//api/generate"); Qt's network stack
        // sends the doubled slash as one.
        QTest::newRow("Ollama, base with a final slash")
            << "Ollama"
            << "/" << QByteArray("/api/generate") << ollamaGenerateReply(tagged("summary of it"));
        QTest::newRow("LM Studio") << "LM Studio"
                                   << "" << QByteArray("/v1/chat/completions")
                                   << chatCompletion(tagged("summary of it"));
    }

    void providerDispatch()
    {
        QFETCH(QString, provider);
        QFETCH(QString, endpoint);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);

        useService(*fromRawValue<AIServiceProvider>(provider), m_server->baseUrl() + endpoint);
        m_server->setReply(path, CannedReply::json(body));
        StdoutCapture console;
        const AIPrompt summary = systemPrompt(QStringLiteral("summary"));
        QVERIFY(m_runner->runPromptCommand(summary, QStringLiteral("long text"), std::nullopt,
                                           QDateTime::currentDateTime()));
        const Note reply = waitForNotes(2);
        QCOMPARE(m_server->lastRequest().path, path);
        QVERIFY(m_server->lastRequest().body.contains("long text"));
        QCOMPARE(reply.content, QStringLiteral("summary of it"));
        QCOMPARE(reply.noteType(), Note::NoteType::text);
        QCOMPARE(reply.isResponse, std::optional<bool>(true));
        QCOMPARE(reply.promptId, std::optional<QUuid>(summary.id));
        QVERIFY(console.text().contains(QStringLiteral("AI response saved successfully\n")));
    }

    void todoReplyBecomesChecklist()
    {
        useService(AIServiceProvider::lmstudio, m_server->baseUrl());
        m_server->setReply("/v1/chat/completions",
                           CannedReply::json(chatCompletion(tagged("- buy milk\n\n[x] call Ann\n- write report"))));
        m_runner->runPromptCommand(systemPrompt(QStringLiteral("generate-todo")), QStringLiteral("stuff"), std::nullopt,
                                   QDateTime::currentDateTime());
        const Note reply = waitForNotes(2);
        QCOMPARE(reply.noteType(), Note::NoteType::event);
        QCOMPARE(reply.content, ContentViewModel::convertToChecklist("- buy milk\n\n[x] call Ann\n- write report"));
        QVERIFY(reply.content.contains(QStringLiteral("[x] call Ann")));
        QVERIFY(!reply.content.contains(QStringLiteral("\n\n")));
    }

    void linkReplyStaysText()
    {
        useService(AIServiceProvider::lmstudio, m_server->baseUrl());
        m_server->setReply("/v1/chat/completions", CannedReply::json(chatCompletion("https://example.org")));
        m_runner->runPromptCommand(systemPrompt(QStringLiteral("summary")), QStringLiteral("x"), std::nullopt,
                                   QDateTime::currentDateTime());
        const Note reply = waitForNotes(2);
        QCOMPARE(reply.noteType(), Note::NoteType::text);
        QVERIFY(!reply.linkURL);
    }

    void failuresBecomeErrorNotes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("description");
        QTest::newRow("empty content") << "" << 200 << "Content cannot be empty.";
        QTest::newRow("HTTP error") << "x" << 503 << "API Error: HTTP 503";
    }

    void failuresBecomeErrorNotes()
    {
        QFETCH(QString, text);
        QFETCH(int, status);
        QFETCH(QString, description);

        useService(AIServiceProvider::lmstudio, m_server->baseUrl());
        m_server->setReply("/v1/chat/completions", CannedReply::text("", "text/plain", status));
        StdoutCapture console;
        const AIPrompt summary = systemPrompt(QStringLiteral("summary"));
        m_runner->runPromptCommand(summary, text, std::nullopt, QDateTime::currentDateTime());
        const Note error = waitForNotes(2);
        QCOMPARE(error.content, QStringLiteral("Error: ") + description);
        QCOMPARE(error.noteType(), Note::NoteType::text);
        QCOMPARE(error.isResponse, std::optional<bool>(true));
        QCOMPARE(error.promptId, std::optional<QUuid>(summary.id));
        QVERIFY(console.text().contains(QStringLiteral("AI service error: ") + description + QLatin1Char('\n')));
    }

    void onDeviceDefaultIsNotSupportedHere()
    {
        QVERIFY(m_registry->saveService(m_registry->appleIntelligenceService(), std::nullopt,
                                        QStringLiteral("apple-intelligence"), QString(), QString(), true));
        m_runner->runPromptCommand(systemPrompt(QStringLiteral("summary")), QStringLiteral("x"), std::nullopt,
                                   QDateTime::currentDateTime());
        const Note error = waitForNotes(2);
        QCOMPARE(error.content, QStringLiteral("Error: Apple Intelligence LLM is not supported on this OS version."));
    }

    // Without any AI service the command must not just vanish: a reply says what
    // to do, as Ask-AI does.
    void noDefaultServiceRepliesWhatToDo()
    {
        const Category category = addCategory(QStringLiteral("Work"));
        StdoutCapture console;
        QVERIFY(m_runner->runPromptCommand(systemPrompt(QStringLiteral("summary")), QStringLiteral("x"), category,
                                           QDateTime::currentDateTime()));
        const Note reply = waitForNotes(2);
        QCOMPARE(reply.content, QStringLiteral("Please configure an AI service in Settings first."));
        QCOMPARE(reply.isResponse, std::optional<bool>(true));
        QCOMPARE(reply.noteType(), Note::NoteType::text);
        QCOMPARE(reply.categoryId, std::optional<QUuid>(category.id));
        QCOMPARE(reply.promptId, std::optional<QUuid>(systemPrompt(QStringLiteral("summary")).id));
        QVERIFY(console.text().contains(QStringLiteral("Error: No default AI service configured\n")));
        QCOMPARE(m_server->requests().size(), 0);
    }

    void deletedPromptMakesNoReply()
    {
        useService(AIServiceProvider::lmstudio, m_server->baseUrl());
        StdoutCapture console;
        m_runner->processPromptWithAI(QUuid::createUuid(), QStringLiteral("x"), std::nullopt);
        QCOMPARE(console.text(), QStringLiteral("Error: Prompt not found\n"));
        QTest::qWait(20);
        QVERIFY(m_timeline->allNotes().isEmpty());
        QCOMPARE(m_server->requests().size(), 0);
    }

    void failedCommandSaveSendsNothing()
    {
        useService(AIServiceProvider::lmstudio, m_server->baseUrl());
        QVERIFY(m_fixture->breakWrites(QStringLiteral("Note")));
        StdoutCapture console;
        QVERIFY(!m_runner->runPromptCommand(systemPrompt(QStringLiteral("summary")), QStringLiteral("x"), std::nullopt,
                                            QDateTime::currentDateTime()));
        QTest::qWait(50);
        QVERIFY(console.text().startsWith(QStringLiteral("Error saving text note: ")));
        QVERIFY(m_timeline->allNotes().isEmpty());
        QCOMPARE(m_server->requests().size(), 0);
    }

    // The reply belongs with its command, not with whatever the timeline shows when
    // it arrives.
    void replyGoesToTheCommandNotesCategory()
    {
        useService(AIServiceProvider::lmstudio, m_server->baseUrl());
        m_server->setReply("/v1/chat/completions", CannedReply::json(chatCompletion("done")));
        const Category work = addCategory(QStringLiteral("Work"));
        const Category home = addCategory(QStringLiteral("Home"));
        m_timeline->setSelectedCategory(work);
        const auto command = m_runner->runPromptCommand(systemPrompt(QStringLiteral("summary")), QStringLiteral("x"),
                                                        std::nullopt, QDateTime::currentDateTime());
        m_timeline->setSelectedCategory(home);
        waitForNotes(2);
        m_timeline->setSelectedCategory(std::nullopt);
        const Note reply = m_timeline->allNotes().first();
        QVERIFY(reply.id != command->id);
        QCOMPARE(reply.categoryId, std::optional<QUuid>(work.id));
        QCOMPARE(m_fixture->store().fetchNote(reply.id)->value().categoryId, std::optional<QUuid>(work.id));
    }

    void replyWithoutCategoryStaysWithout()
    {
        useService(AIServiceProvider::lmstudio, m_server->baseUrl());
        m_server->setReply("/v1/chat/completions", CannedReply::json(chatCompletion("done")));
        m_runner->runPromptCommand(systemPrompt(QStringLiteral("summary")), QStringLiteral("x"), std::nullopt,
                                   QDateTime::currentDateTime());
        m_timeline->setSelectedCategory(addCategory(QStringLiteral("Later")));
        m_timeline->setSelectedCategory(std::nullopt);
        QVERIFY(!waitForNotes(2).categoryId);
    }

    void replyOutlivesItsDeletedCategory()
    {
        useService(AIServiceProvider::lmstudio, m_server->baseUrl());
        m_server->setReply("/v1/chat/completions", CannedReply::json(chatCompletion("done")));
        const Category gone = addCategory(QStringLiteral("Gone"));
        m_runner->runPromptCommand(systemPrompt(QStringLiteral("summary")), QStringLiteral("x"), gone,
                                   QDateTime::currentDateTime());
        QVERIFY(m_fixture->store().remove(gone));
        const Note reply = waitForNotes(2);
        QCOMPARE(reply.content, QStringLiteral("done"));
        QVERIFY(!reply.categoryId);
    }
};

QTEST_GUILESS_MAIN(TestPromptCommandRunner)
#include "TestPromptCommandRunner.moc"
