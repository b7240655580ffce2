#include "FakeVoiceParts.h"
#include "FakeVoiceSettings.h"
#include "ProviderReplies.h"
#include "StdoutCapture.h"
#include "TestHttpServer.h"

#include "ai/AIPromptViewModel.h"
#include "ai/AIServiceViewModel.h"
#include "ai/GeminiLLMService.h"
#include "ai/LMStudioLLMService.h"
#include "ai/OllamaLLMService.h"
#include "ai/OpenAILLMService.h"
#include "model/Store.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"
#include "voice/RecordingTranscribeManager.h"
#include "voice/RecordingTranscribeViewModel.h"

#include <QSettings>
#include <QtConcurrent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestRecordingTranscribeManager : public QObject
{
    Q_OBJECT

    struct Rig {
        QTemporaryDir dir;
        std::unique_ptr<Store> store;
        std::unique_ptr<QSettings> defaults;
        FakeVoiceSettings settings;
        FakeCaptureScript script;
        FakeTranscriber transcriber;
        std::unique_ptr<AIPromptViewModel> prompts;
        std::unique_ptr<AIServiceViewModel> services;
        std::unique_ptr<ContentViewModel> timeline;
        std::unique_ptr<ChattingInputViewModel> composer;
        std::unique_ptr<RecordingTranscribeViewModel> recorder;
        std::unique_ptr<RecordingTranscribeManager> manager;
        TestHttpServer server;
        OpenAILLMService openAI;
        std::unique_ptr<GeminiLLMService> gemini;
        OllamaLLMService ollama;
        LMStudioLLMService lmstudio;
        bool focused = true;
        int before = 0;
        QStringList local;
    };

    static std::unique_ptr<Rig> rig()
    {
        auto r = std::make_unique<Rig>();
        Rig *raw = r.get();
        auto opened = Store::open(r->dir.filePath(QStringLiteral("test.store")));
        if (!opened || !r->server.start())
            qFatal("no store or server");
        r->store = std::move(*opened);
        r->defaults = std::make_unique<QSettings>(r->dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        r->prompts = std::make_unique<AIPromptViewModel>(*r->store, r->defaults.get());
        r->services = std::make_unique<AIServiceViewModel>(*r->store);
        r->timeline = std::make_unique<ContentViewModel>(*r->store);
        r->composer = std::make_unique<ChattingInputViewModel>(*r->store, *r->timeline, &r->settings, r->prompts.get(),
                                                               r->services.get(), nullptr);
        r->recorder = std::make_unique<RecordingTranscribeViewModel>(
            r->transcriber, nullptr, [raw] { return std::make_unique<FakeCapture>(raw->script); });
        r->transcriber.autoAnswer = FakeTranscriber::text(QStringLiteral("spoken words"));
        r->gemini = std::make_unique<GeminiLLMService>(r->server.baseUrl() + QStringLiteral("/v1beta/models/"));

        r->manager = std::make_unique<RecordingTranscribeManager>();
        r->manager->setRecordingViewModel(r->recorder.get());
        r->manager->setInputViewModel(r->composer.get());
        r->manager->setSystemSettingViewModel(&r->settings);
        r->manager->setAIPromptViewModel(r->prompts.get());
        r->manager->setAIServiceViewModel(r->services.get());
        r->manager->setFocusCheck([raw] { return raw->focused; });
        r->manager->setOnBeforeLocalVoiceInput([raw] { ++raw->before; });
        r->manager->setOnAfterLocalVoiceInput([raw](const QString &text) { raw->local.append(text); });
        AIProviderDispatcher::Clients clients;
        clients.openAI = &r->openAI;
        clients.gemini = r->gemini.get();
        clients.ollama = &r->ollama;
        clients.lmstudio = &r->lmstudio;
        clients.openAIEndpoint = r->server.baseUrl() + QStringLiteral("/v1/chat/completions");
        r->manager->setPolishDispatcher(AIProviderDispatcher(clients));
        r->manager->setup();
        return r;
    }

    static void useService(Rig &r, AIServiceProvider provider, std::optional<QString> endpoint, bool isDefault = true)
    {
        AIServiceInstance service(provider, std::nullopt, QStringLiteral("test-model"), QStringLiteral("sk-test"),
                                  endpoint);
        QVERIFY(r.store->insert(service));
        r.services->fetchServices();
        QVERIFY(r.services->saveService(service, std::nullopt, service.modelName, service.apiKey, service.endpointURL,
                                        isDefault));
    }

    static int noteCount(Rig &r) { return int(r.store->fetchNotes().value_or(QList<Note>()).size()); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("QuillovaneTests"));
        QCoreApplication::setApplicationName(QStringLiteral("TestRecordingTranscribeManager"));
    }

    // Each step is "down", "up", "began" (wait until the recording runs),
    // "button" (the microphone button toggles) or "settle" (let the event loop run).
    void keySequences_data()
    {
        QTest::addColumn<bool>("pressHold");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("recordings");
        QTest::addColumn<bool>("recordingAtEnd");
        QTest::addColumn<int>("before");

        QTest::newRow("hold: press, recording begins, release")
            << true << QStringList{"down", "began", "up", "settle"} << 1 << false << 1;
        QTest::newRow("hold: released before the recording began")
            << true << QStringList{"down", "up", "settle"} << 1 << false << 1;
        QTest::newRow("hold: a button's recording survives the key")
            << true << QStringList{"button", "began", "down", "up", "settle"} << 1 << true << 1;
        QTest::newRow("toggle: down starts, next down stops, ups do nothing")
            << false << QStringList{"down", "up", "began", "settle", "down", "settle", "up", "settle"} << 1 << false
            << 2;
        QTest::newRow("toggle: one press keeps recording")
            << false << QStringList{"down", "up", "began", "settle"} << 1 << true << 1;
    }

    void keySequences()
    {
        QFETCH(bool, pressHold);
        QFETCH(QStringList, steps);
        QFETCH(int, recordings);
        QFETCH(bool, recordingAtEnd);
        QFETCH(int, before);
        const auto r = rig();
        r->settings.activationMode = pressHold ? VoiceActivationMode::pressHold : VoiceActivationMode::toggle;
        for (const QString &step : steps) {
            if (step == QLatin1String("down"))
                r->manager->handleTriggerKeyDown();
            else if (step == QLatin1String("up"))
                r->manager->handleTriggerKeyUp();
            else if (step == QLatin1String("button"))
                r->recorder->toggleRecording();
            else if (step == QLatin1String("began"))
                QVERIFY(QTest::qWaitFor([&] { return r->recorder->isRecording(); }, defaultWaitMs));
            else
                QTest::qWait(50);
        }
        QCOMPARE(int(r->script.started.size()), recordings);
        QCOMPARE(r->recorder->isRecording(), recordingAtEnd);
        // What the voice row tells of stopping follows who started the recording.
        QCOMPARE(r->manager->isRecordingFromTriggerKey(), recordingAtEnd && steps.first() != QLatin1String("button"));
        QCOMPARE(r->before, before);
        if (!recordingAtEnd)
            QVERIFY(QTest::qWaitFor([&] { return r->local.size() == recordings; }, defaultWaitMs));
    }

    void deliveryFollowsTheFocus_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::newRow("focused: into the composer shown last") << true;
        QTest::newRow("elsewhere: a note of its own") << false;
    }

    void deliveryFollowsTheFocus()
    {
        QFETCH(bool, focused);
        const auto r = rig();
        r->focused = focused;
        r->composer->setMessageText(QStringLiteral("unsent draft"));
        QSignalSpy indicator(r->manager.get(), &RecordingTranscribeManager::recordingIndicatorChanged);
        QSignalSpy delivered(r->manager.get(), &RecordingTranscribeManager::transcriptDelivered);
        r->manager->handleTriggerKeyDown();
        QVERIFY(QTest::qWaitFor([&] { return r->recorder->isRecording(); }, defaultWaitMs));
        r->manager->handleTriggerKeyDown();
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, defaultWaitMs);

        QCOMPARE(delivered.first().at(0).toString(), QStringLiteral("spoken words"));
        QCOMPARE(delivered.first().at(1).toBool(), focused);
        QCOMPARE(r->local, focused ? QStringList{QStringLiteral("spoken words")} : QStringList{});
        QCOMPARE(noteCount(*r), focused ? 0 : 1);
        if (!focused)
            QCOMPARE(r->store->fetchNotes()->first().content, QStringLiteral("spoken words"));
        // The composer's draft is never replaced.
        QCOMPARE(r->composer->messageText(), QStringLiteral("unsent draft"));
        // While focused the start is not shown; a stop always goes on.
        QCOMPARE(indicator.size(), focused ? 1 : 2);
        QCOMPARE(indicator.last().at(0).toBool(), false);
        QCOMPARE(r->recorder->recordingStatusMessage(), std::nullopt);
    }

    // A recording begun while another application had the focus and stopped
    // after this one got it: the tray must not stay on the recording symbol.
    void theStopReachesTheTrayWhateverHasTheFocus()
    {
        const auto r = rig();
        r->settings.activationMode = VoiceActivationMode::pressHold;
        r->focused = false;
        QSignalSpy indicator(r->manager.get(), &RecordingTranscribeManager::recordingIndicatorChanged);
        r->manager->handleTriggerKeyDown();
        QVERIFY(QTest::qWaitFor([&] { return r->recorder->isRecording(); }, defaultWaitMs));
        r->focused = true;
        r->manager->handleTriggerKeyUp();
        QTRY_COMPARE_WITH_TIMEOUT(indicator.size(), 2, defaultWaitMs);
        QCOMPARE(indicator.at(0).at(0).toBool(), true);
        QCOMPARE(indicator.at(1).at(0).toBool(), false);
    }

    // At the end of the process a dictation under way is kept as a note,
    // whatever had the focus: a recording still being transcribed once its text
    // is in, a text waiting for its AI polish as it was transcribed.
    void dictationUnderWayAtTheEndBecomesANote_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("polishing");
        QTest::newRow("transcribing, window focused") << true << false;
        QTest::newRow("transcribing, another window focused") << false << false;
        QTest::newRow("waiting for the polish") << true << true;
    }

    void dictationUnderWayAtTheEndBecomesANote()
    {
        QFETCH(bool, focused);
        QFETCH(bool, polishing);
        const auto r = rig();
        r->focused = focused;
        if (polishing) {
            CannedReply slow = CannedReply::json(
                ProviderReplies::ollamaGenerateReply("<AIOutputContent>Polished.</AIOutputContent>"));
            slow.delayMs = 10000;
            r->server.setReply("/api/generate", slow);
            useService(*r, AIServiceProvider::ollama, r->server.baseUrl());
            r->settings.dictationPromptId = QStringLiteral("standard-dictation");
        } else {
            r->transcriber.autoAnswer.reset();
        }
        r->manager->handleTriggerKeyDown();
        QVERIFY(QTest::qWaitFor([&] { return r->recorder->isRecording(); }, defaultWaitMs));
        r->manager->handleTriggerKeyDown();
        if (polishing)
            QVERIFY(QTest::qWaitFor([&] { return r->server.requests().size() == 1; }, defaultWaitMs));
        else
            QVERIFY(QTest::qWaitFor([&] { return r->transcriber.requests.size() == 1; }, defaultWaitMs));

        // The engine answers on a thread of its own while the end waits for it.
        QFuture<void> engine;
        if (!polishing) {
            engine = QtConcurrent::run([&r] {
                QThread::msleep(200);
                r->transcriber.answer(FakeTranscriber::text(QStringLiteral("spoken words")));
            });
        }
        r->manager->finishTranscriptsInFlight(QDeadlineTimer(10000));
        engine.waitForFinished();
        QStringList stored;
        for (const Note &note : r->store->fetchNotes().value_or(QList<Note>()))
            stored << note.content;
        QCOMPARE(stored, QStringList{QStringLiteral("spoken words")});
        QCOMPARE(r->local, QStringList());
    }

    // A note is stored as a typed one is: trimmed, and none made of blanks.
    void unfocusedTranscriptsAreTrimmed_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QStringList>("notes");
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("blanks") << QStringLiteral(" \n\t ") << QStringList{};
        QTest::newRow("padded") << QStringLiteral("  buy milk \n") << QStringList{QStringLiteral("buy milk")};
    }

    void unfocusedTranscriptsAreTrimmed()
    {
        QFETCH(QString, transcript);
        QFETCH(QStringList, notes);
        const auto r = rig();
        r->focused = false;
        QSignalSpy delivered(r->manager.get(), &RecordingTranscribeManager::transcriptDelivered);
        r->manager->deliverTranscript(transcript);
        r->manager->deliverTranscript(QStringLiteral("last"));
        QTRY_VERIFY_WITH_TIMEOUT(!delivered.isEmpty() && delivered.last().at(0).toString() == QStringLiteral("last"),
                                 defaultWaitMs);
        QStringList stored;
        for (const Note &note : r->store->fetchNotes().value_or(QList<Note>()))
            stored << note.content;
        stored.removeAll(QStringLiteral("last"));
        QCOMPARE(stored, notes);
    }

    // Recorder, coordinator and a slow AI server together: while the server
    // polishes, the voice row says so; the text then goes out and the row clears.
    void polishingIsShownWhileTheServerWorks()
    {
        const auto r = rig();
        r->settings.activationMode = VoiceActivationMode::pressHold;
        CannedReply slow = CannedReply::json(
            ProviderReplies::ollamaGenerateReply("<AIOutputContent>Polished.</AIOutputContent>"));
        slow.delayMs = 1500;
        r->server.setReply("/api/generate", slow);
        useService(*r, AIServiceProvider::ollama, r->server.baseUrl());
        r->settings.dictationPromptId = QStringLiteral("standard-dictation");
        QStringList seen;
        QObject::connect(r->recorder.get(), &RecordingTranscribeViewModel::recordingStatusMessageChanged,
                         r->recorder.get(), [&] { seen << r->recorder->statusText(); });

        r->manager->handleTriggerKeyDown();
        QVERIFY(QTest::qWaitFor([&] { return r->recorder->isRecording(); }, defaultWaitMs));
        r->manager->handleTriggerKeyUp();
        QVERIFY(QTest::qWaitFor([&] { return r->server.requests().size() == 1; }, defaultWaitMs));
        // Sampled a while into the polish, not just at its start; on a machine
        // that held this thread past the server's answer, the text is in
        // instead, and the status has nothing left to show.
        QTest::qWait(500);
        if (r->local.isEmpty())
            QCOMPARE(r->recorder->statusText(), QStringLiteral("Polishing text with AI..."));
        QTRY_COMPARE_WITH_TIMEOUT(r->local, QStringList{QStringLiteral("Polished.")}, defaultWaitMs);
        QCOMPARE(r->recorder->recordingStatusMessage(), std::nullopt);
        QVERIFY2(seen.contains(QStringLiteral("Transcribing voice note...")), qPrintable(seen.join(QLatin1Char('|'))));
    }

    void polish_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");

        using namespace ProviderReplies;
        QTest::newRow("OpenAI") << int(AIServiceProvider::openAI) << QByteArray("/v1/chat/completions")
                                << chatCompletion("<AIOutputContent>Polished.</AIOutputContent>") << "Polished.";
        QTest::newRow("Gemini") << int(AIServiceProvider::gemini)
                                << QByteArray("/v1beta/models/test-model:generateContent")
                                << geminiReply("<AIOutputContent>Polished.</AIOutputContent>") << "Polished.";
        QTest::newRow("Ollama at its stored address")
            << int(AIServiceProvider::ollama) << QByteArray("/api/generate")
            << ollamaGenerateReply("<AIOutputContent>Polished.</AIOutputContent>") << "Polished.";
        QTest::newRow("LM Studio at its stored address")
            << int(AIServiceProvider::lmstudio) << QByteArray("/v1/chat/completions")
            << chatCompletion("<AIOutputContent>Polished.</AIOutputContent>") << "Polished.";
    }

    void polish()
    {
        QFETCH(int, provider);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        const auto r = rig();
        r->server.setReply(path, CannedReply::json(reply));
        const auto kind = AIServiceProvider(provider);
        const bool local = kind == AIServiceProvider::ollama || kind == AIServiceProvider::lmstudio;
        useService(*r, kind, local ? std::optional(r->server.baseUrl()) : std::nullopt);
        r->settings.dictationPromptId = QStringLiteral("standard-dictation");

        QFuture<QString> polished = r->manager->processTranscribedText(QStringLiteral("um so the plan"));
        QVERIFY(QTest::qWaitFor([&] { return polished.isFinished(); }, defaultWaitMs));
        QCOMPARE(polished.result(), expected);
        QCOMPARE(r->server.lastRequest().path.left(path.size()), path);
    }

    void polishFallsBackToTheText_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("line");
        QTest::newRow("no prompt selected") << "none"
                                            << "No dictation prompt selected";
        QTest::newRow("unknown prompt") << "unknown prompt"
                                        << "Selected dictation prompt not found";
        QTest::newRow("lower-case prompt id") << "lower case"
                                              << "Selected dictation prompt not found";
        QTest::newRow("no service") << "no service"
                                    << "No AI service available for voice input processing";
        QTest::newRow("on-device service") << "on-device"
                                           << "Apple Intelligence is not available or not enabled";
        QTest::newRow("the service fails") << "failure"
                                           << "Failed to polish text: ";
    }

    void polishFallsBackToTheText()
    {
        QFETCH(QString, situation);
        QFETCH(QString, line);
        const auto r = rig();
        r->settings.dictationPromptId = QStringLiteral("standard-dictation");
        r->server.setReply("/v1/chat/completions", CannedReply::json(R"({"error":{"message":"bad key"}})", 401));
        if (situation != QLatin1String("no service") && situation != QLatin1String("on-device"))
            useService(*r, AIServiceProvider::openAI, std::nullopt);
        if (situation == QLatin1String("none"))
            r->settings.dictationPromptId.reset();
        else if (situation == QLatin1String("unknown prompt"))
            r->settings.dictationPromptId = QStringLiteral("no-such-prompt");
        else if (situation == QLatin1String("lower case")) {
            r->prompts->addDictationPrompt();
            const AIPrompt added = r->prompts->dictationPrompts().last();
            r->settings.dictationPromptId = added.id.toString(QUuid::WithoutBraces).toLower();
        } else if (situation == QLatin1String("on-device")) {
            r->settings.voiceInputServiceId = r->services->appleIntelligenceService().id;
        } else if (situation == QLatin1String("no service")) {
            // No stored service, and the on-device entry is no default.
            useService(*r, AIServiceProvider::openAI, std::nullopt, false);
            QVERIFY(r->services->deleteService(r->services->services().first()));
        }
        if (situation == QLatin1String("no service") && r->services->appleIntelligenceService().isDefault)
            QSKIP("the on-device entry is the default here");

        StdoutCapture console;
        QFuture<QString> future = r->manager->processTranscribedText(QStringLiteral("as said"));
        QVERIFY(QTest::qWaitFor([&] { return future.isFinished(); }, defaultWaitMs));
        QCOMPARE(future.result(), QStringLiteral("as said"));
        const QStringList lines = console.finish();
        // One line of ours (the AI client may write its own around it).
        QVERIFY2(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(line); }) == 1,
                 qPrintable(lines.join(QLatin1Char('|'))));
    }

    // A chosen service that is gone makes way for the default one; the
    // on-device choice keeps its id across launches.
    void aDeletedServiceMakesWayForTheDefault()
    {
        const auto r = rig();
        r->server.setReply("/v1/chat/completions",
                           CannedReply::json(ProviderReplies::chatCompletion("<AIOutputContent>ok</AIOutputContent>")));
        useService(*r, AIServiceProvider::openAI, std::nullopt);
        r->settings.dictationPromptId = QStringLiteral("standard-dictation");
        r->settings.voiceInputServiceId = QUuid::createUuid();
        QFuture<QString> future = r->manager->processTranscribedText(QStringLiteral("x"));
        QVERIFY(QTest::qWaitFor([&] { return future.isFinished(); }, defaultWaitMs));
        QCOMPARE(future.result(), QStringLiteral("ok"));
        AIServiceViewModel again(*r->store);
        QCOMPARE(again.appleIntelligenceService().id, r->services->appleIntelligenceService().id);
    }
};

QTEST_MAIN(TestRecordingTranscribeManager)
#include "TestRecordingTranscribeManager.moc"
