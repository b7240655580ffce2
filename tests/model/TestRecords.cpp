#include "model/AIMessage.h"
#include "model/AIPrompt.h"
#include "model/AIServiceInstance.h"
#include "model/Category.h"
#include "model/DictionaryEntry.h"
#include "model/Note.h"
#include "model/SystemSetting.h"

#include <QRegularExpression>
#include <QtTest>

class TestRecords : public QObject
{
    Q_OBJECT
private slots:
    void noteInitialiserGivesFreshIdAndOpenFlag()
    {
        const QDateTime when = QDateTime::currentDateTime();
        Note a(QStringLiteral("x"), when, {}, {}, std::nullopt, Note::NoteType::event);
        Note b(QStringLiteral("x"), when, {}, {}, std::nullopt, Note::NoteType::event);
        QVERIFY(a.id != b.id);
        QCOMPARE(a.isCompleted, std::optional<bool>(false));
        QVERIFY(a.isEvent());
        QVERIFY(a != b);
        QCOMPARE(a.attachmentFolder(), QStringLiteral("notes/") + a.id.toString(QUuid::WithoutBraces).toUpper());
    }

    void noteTypeReadsAbsentAsText()
    {
        Note note;
        note.type.reset();
        QCOMPARE(note.noteType(), Note::NoteType::text);
        QVERIFY(!note.isEvent());
    }

    void rawValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("known");
        QTest::newRow("text") << "text" << true;
        QTest::newRow("event") << "event" << true;
        QTest::newRow("file") << "file" << true;
        QTest::newRow("capitalised") << "Event" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("padded") << " link" << false;
    }
    void rawValues()
    {
        QFETCH(QString, raw);
        QFETCH(bool, known);
        const auto type = fromRawValue<Note::NoteType>(raw);
        QCOMPARE(type.has_value(), known);
        if (known)
            QCOMPARE(toRawValue(*type), raw);
    }

    void enumCaseOrder()
    {
        QCOMPARE(allCases<Note::NoteType>(),
                 (QList<Note::NoteType>{Note::NoteType::text, Note::NoteType::event, Note::NoteType::link,
                                        Note::NoteType::image, Note::NoteType::file}));
        QCOMPARE(allCases<NoteAttachment::Kind>(),
                 (QList<NoteAttachment::Kind>{NoteAttachment::Kind::image, NoteAttachment::Kind::file}));
        QCOMPARE(toRawValue(AIMessage::MessageRole::assistant), QStringLiteral("assistant"));
        QCOMPARE(fromRawValue<AIMessage::MessageRole>(u"assistant"), AIMessage::MessageRole::assistant);
        QCOMPARE(fromRawValue<AIMessage::MessageRole>(u"Assistant"), std::nullopt);
    }

    void attachmentAndCommentInitialisers()
    {
        const QDateTime before = QDateTime::currentDateTime();
        NoteAttachment a(NoteAttachment::Kind::image, QStringLiteral("a.png"), QStringLiteral("image/png"), 12,
                         QStringLiteral("notes/X/original/0-a.png"), std::nullopt, std::nullopt);
        NoteAttachment b;
        QVERIFY(a.id != b.id);
        QVERIFY(a.createdAt >= before);
        QCOMPARE(b.kind, NoteAttachment::Kind::file);
        QCOMPARE(b.byteCount, 0);
        Comment c(QStringLiteral("hi"), before, std::nullopt);
        QVERIFY(c.id != Comment().id);
    }

    void categoryInitialiser()
    {
        Category c(QStringLiteral("Work"), QStringLiteral("#FF0000"));
        QCOMPARE(c.inputModeRawValue, std::optional<QString>(QStringLiteral("note")));
        QCOMPARE(c.inputMode(), InputMode::note);
        QCOMPARE(c.stickToTop, std::optional<bool>(false));
        QCOMPARE(c.polishTextForVoice, std::nullopt);
        Category blank;
        QCOMPARE(blank.name, QString());
        QCOMPARE(blank.color, QStringLiteral("#007AFF"));
        QCOMPARE(blank.inputModeRawValue, std::nullopt);
        QVERIFY(blank.id != c.id);
    }

    void categoryInputMode_data()
    {
        QTest::addColumn<std::optional<QString>>("raw");
        QTest::addColumn<InputMode>("mode");
        QTest::newRow("event") << std::optional<QString>(QStringLiteral("event")) << InputMode::event;
        QTest::newRow("note") << std::optional<QString>(QStringLiteral("note")) << InputMode::note;
        QTest::newRow("EVENT") << std::optional<QString>(QStringLiteral("EVENT")) << InputMode::note;
        QTest::newRow("empty") << std::optional<QString>(QString()) << InputMode::note;
        QTest::newRow("absent") << std::optional<QString>() << InputMode::note;
    }
    void categoryInputMode()
    {
        QFETCH(std::optional<QString>, raw);
        QFETCH(InputMode, mode);
        Category c;
        c.inputModeRawValue = raw;
        QCOMPARE(c.inputMode(), mode);
        SystemSetting s;
        s.inputModeRawValue = raw;
        QCOMPARE(s.inputMode(), mode);
    }

    void settingInitialiserAndSchemaDefaults()
    {
        SystemSetting seeded(AppTheme::system, false, VoiceTriggerKey::rightCommand, VoiceActivationMode::pressHold);
        QCOMPARE(seeded.themeRawValue, QStringLiteral("system"));
        QCOMPARE(seeded.hideDockIcon, false);
        QCOMPARE(seeded.voiceTriggerKeyRawValue, QStringLiteral("rightCommand"));
        QCOMPARE(seeded.voiceActivationModeRawValue, QStringLiteral("pressHold"));
        QCOMPARE(seeded.isUsingMode, std::optional<bool>(true));
        QCOMPARE(seeded.inputModeRawValue, std::optional<QString>(QStringLiteral("note")));
        QCOMPARE(seeded.enableDictionary, std::nullopt);
        QCOMPARE(seeded.selectedDictationPromptId, std::nullopt);
        QCOMPARE(seeded.selectedVoiceInputAIServiceId, std::nullopt);

        // The schema's own default differs from the seeded record on purpose.
        SystemSetting schema;
        QCOMPARE(schema.voiceActivationModeRawValue, QStringLiteral("toggle"));
        QCOMPARE(schema.isUsingMode, std::nullopt);
    }

    void settingAccessorFallbacks()
    {
        SystemSetting s;
        s.themeRawValue = QStringLiteral("dark");
        QCOMPARE(s.theme(), AppTheme::dark);
        s.themeRawValue = QStringLiteral("Dark");
        QCOMPARE(s.theme(), AppTheme::system);
        s.voiceTriggerKeyRawValue = QStringLiteral("rightControl");
        QCOMPARE(s.voiceTriggerKey(), VoiceTriggerKey::rightCommand);
        s.setVoiceTriggerKey(VoiceTriggerKey::leftControl);
        QCOMPARE(s.voiceTriggerKeyRawValue, QStringLiteral("leftControl"));
        s.voiceActivationModeRawValue = QString();
        QCOMPARE(s.voiceActivationMode(), VoiceActivationMode::toggle);
        s.voiceActivationModeRawValue = QStringLiteral("pressHold");
        QCOMPARE(s.voiceActivationMode(), VoiceActivationMode::pressHold);
    }

    void triggerKeys_data()
    {
        QTest::addColumn<VoiceTriggerKey>("key");
        QTest::addColumn<int>("code");
        QTest::addColumn<qulonglong>("flag");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("label");
        QTest::newRow("leftCommand") << VoiceTriggerKey::leftCommand << 55 << 0x100000ull
                                     << QString::fromUtf8("Left Super") << QString::fromUtf8("left Super");
        QTest::newRow("rightCommand") << VoiceTriggerKey::rightCommand << 54 << 0x100000ull
                                      << QString::fromUtf8("Right Super") << QString::fromUtf8("right Super");
        QTest::newRow("leftOption") << VoiceTriggerKey::leftOption << 58 << 0x80000ull << QString::fromUtf8("Left Alt")
                                    << QString::fromUtf8("left Alt");
        QTest::newRow("rightOption") << VoiceTriggerKey::rightOption << 61 << 0x80000ull
                                     << QString::fromUtf8("Right Alt") << QString::fromUtf8("right Alt");
        QTest::newRow("leftControl") << VoiceTriggerKey::leftControl << 59 << 0x40000ull
                                     << QString::fromUtf8("Left Control") << QString::fromUtf8("left Control");
    }
    void triggerKeys()
    {
        QFETCH(VoiceTriggerKey, key);
        QFETCH(int, code);
        QFETCH(qulonglong, flag);
        QFETCH(QString, display);
        QFETCH(QString, label);
        QCOMPARE(int(VoiceTriggerKeys::keyCode(key)), code);
        QCOMPARE(qulonglong(VoiceTriggerKeys::modifierFlag(key)), flag);
        QCOMPARE(VoiceTriggerKeys::displayName(key), display);
        QCOMPARE(VoiceTriggerKeys::shortLabel(key), label);
    }

    void promptInitialiserAndUpdate()
    {
        AIPrompt p(QStringLiteral("Title"), QString());
        QCOMPARE(p.promptText, QString());
        QVERIFY(p.enabled);
        QVERIFY(!p.isSystemPrompt && !p.isDictationPrompt && !p.isDefaultDictationPrompt);
        QCOMPARE(p.systemPromptOrder, 0);
        QCOMPARE(p.dictationPromptOrder, 0);
        QCOMPARE(p.helpText, std::nullopt);
        QVERIFY(p.updatedAt >= p.createdAt);
        const QDateTime created = p.createdAt;
        QTest::qWait(5);
        p.update(QStringLiteral("New"), QStringLiteral("Text"));
        QCOMPARE(p.title, QStringLiteral("New"));
        QCOMPARE(p.promptText, QStringLiteral("Text"));
        QCOMPARE(p.createdAt, created);
        QVERIFY(p.updatedAt > created);
    }

    void serviceDefaults_data()
    {
        QTest::addColumn<AIServiceProvider>("provider");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("ollama") << AIServiceProvider::ollama << "llama3.2"
                                << "http://localhost:11434";
        QTest::newRow("lmstudio") << AIServiceProvider::lmstudio << "local-model"
                                  << "http://localhost:1234";
        QTest::newRow("openAI") << AIServiceProvider::openAI << "gpt-5.2"
                                << "https://api.openai.com/v1/chat/completions";
        QTest::newRow("gemini") << AIServiceProvider::gemini << "gemini-3-pro-preview"
                                << "https://generativelanguage.googleapis.com/v1beta/models";
        QTest::newRow("appleIntelligence") << AIServiceProvider::appleIntelligence << "apple-intelligence"
                                           << "";
    }
    void serviceDefaults()
    {
        QFETCH(AIServiceProvider, provider);
        QFETCH(QString, model);
        QFETCH(QString, endpoint);
        AIServiceInstance s(provider);
        QCOMPARE(s.modelName, model);
        QVERIFY(s.endpointURL.has_value());
        QCOMPARE(*s.endpointURL, endpoint);
        QCOMPARE(s.provider(), provider);
        QVERIFY(!s.isDefault);
        QVERIFY(s.updatedAt >= s.createdAt);
    }

    void serviceKeepsGivenValues()
    {
        AIServiceInstance s(AIServiceProvider::ollama, std::nullopt, QString(), QString(), QString());
        QCOMPARE(s.modelName, QString());
        QCOMPARE(s.endpointURL, std::optional<QString>(QString()));
        QCOMPARE(AIServiceProviders::availableModels(AIServiceProvider::openAI).size(), 10);
        QCOMPARE(AIServiceProviders::availableModels(AIServiceProvider::gemini).last(), QStringLiteral("gemini-1.5-pro"));
        QVERIFY(AIServiceProviders::availableModels(AIServiceProvider::ollama).isEmpty());
    }

    void serviceProviderFallback_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<AIServiceProvider>("provider");
        QTest::newRow("LM Studio") << "LM Studio" << AIServiceProvider::lmstudio;
        QTest::newRow("lm studio") << "lm studio" << AIServiceProvider::openAI;
        QTest::newRow("Apple Intelligence") << "Apple Intelligence" << AIServiceProvider::appleIntelligence;
        QTest::newRow("unknown") << "Claude" << AIServiceProvider::openAI;
    }
    void serviceProviderFallback()
    {
        QFETCH(QString, raw);
        QFETCH(AIServiceProvider, provider);
        AIServiceInstance s;
        s.providerRawValue = raw;
        QCOMPARE(s.provider(), provider);
    }

    void dictionaryEntryIds()
    {
        DictionaryEntry a(QStringLiteral("teh"), QStringLiteral("the"), false, true);
        DictionaryEntry b;
        QVERIFY(a.id != b.id);
        static const QRegularExpression shape(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QVERIFY2(shape.match(a.id).hasMatch(), qPrintable(a.id));
        QCOMPARE(b.sourceWord, QString());
        QVERIFY(!b.isCaseSensitive);
        QVERIFY(b.isEnabled);
    }

    void messageKeepsAbsentProvider()
    {
        AIMessage m(QStringLiteral("hi"), QDateTime::currentDateTime(), AIMessage::MessageRole::user);
        QCOMPARE(m.providerRawValue, std::nullopt);
        QCOMPARE(m.promptTitle, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "TestRecords.moc"
