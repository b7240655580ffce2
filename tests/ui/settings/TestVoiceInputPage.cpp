#include "AppFixture.h"
#include "StdoutCapture.h"
#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "model/StoreTables.h"
#include "ui/settings/ToggleSwitch.h"
#include "ui/settings/VoiceInputPage.h"
#include "voice/RecordingTranscribeManager.h"
#include "voice/VoiceTriggerKeyNames.h"

#include <QComboBox>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

namespace {

QStringList items(QComboBox *picker)
{
    QStringList list;
    for (int i = 0; i < picker->count(); ++i)
        list << picker->itemText(i);
    return list;
}

void choose(QComboBox *picker, const QString &text)
{
    const int index = picker->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

} // namespace

class TestVoiceInputPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_fixture;
    std::unique_ptr<VoiceInputPage> m_page;

    VoiceInputPage &page()
    {
        if (!m_page) {
            m_page = std::make_unique<VoiceInputPage>(m_fixture->settings(), m_fixture->prompts(), m_fixture->services());
            m_page->show();
        }
        return *m_page;
    }

    QComboBox *picker(const char *name) { return page().findChild<QComboBox *>(QString::fromLatin1(name)); }

    AIPrompt addDictationPrompt(const QString &title)
    {
        m_fixture->prompts().setNewPromptTitle(title);
        m_fixture->prompts().addDictationPrompt();
        for (const AIPrompt &p : m_fixture->prompts().dictationPrompts()) {
            if (p.title == title)
                return p;
        }
        return AIPrompt();
    }

private slots:
    void init()
    {
        resetDialogSeams();
        m_fixture = std::make_unique<AppFixture>();
        QVERIFY(m_fixture->isValid());
    }

    void cleanup()
    {
        m_page.reset();
        m_fixture.reset();
    }

    void textsAndStartingValues()
    {
        QCOMPARE(page().title(), QStringLiteral("Voice Input"));
        QStringList texts;
        for (QLabel *label : page().findChildren<QLabel *>())
            texts << label->text();
        for (const char *expected :
             {"Configure voice input settings and shortcuts.", "Enable global voice input",
              "Allow voice input from anywhere on this computer.", "Shortcut key",
              "Choose which key triggers voice capture.", "Shortcut behavior", "Use press-to-talk or toggle mode.",
              "Voice input processing", "Choose how to process transcribed text from voice input.",
              "Go to 'Dictation Prompts' to manage prompts.",
              "Select 'None' means that the text will not be processed further.", "AI service for processing",
              "Select which AI service to use for voice input processing.", "Go to 'AI Services' to manage services.",
              "The 'Default' means the default in 'AI Services'"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);

        QStringList keys;
        for (VoiceTriggerKey key : allCases<VoiceTriggerKey>())
            keys << VoiceTriggerKeyNames::displayName(key);
        QCOMPARE(items(picker("triggerKeyPicker")), keys);
        QCOMPARE(picker("triggerKeyPicker")->currentText(),
                 VoiceTriggerKeyNames::displayName(VoiceTriggerKey::rightCommand));
        QCOMPARE(items(picker("processingPromptPicker")), (QStringList{"None", "Standard Dictation"}));
        QCOMPARE(picker("processingPromptPicker")->currentText(), QStringLiteral("Standard Dictation"));
        QCOMPARE(items(picker("processingServicePicker")), QStringList{"Default"});
        QCOMPARE(picker("processingServicePicker")->currentText(), QStringLiteral("Default"));
        // A first launch records press-and-hold.
        FIND_CHILD(pressHold, QToolButton, &page(), "pressHoldButton");
        QVERIFY(pressHold->isChecked());
        FIND_CHILD(global, ToggleSwitch, &page(), "globalVoiceInputSwitch");
        QVERIFY(global->isChecked());
    }

    // Where no program may hear keys globally, the switch says why, instead of
    // standing on as if it worked.
    void globalListeningUnavailableIsToldAtTheSwitch()
    {
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        RecordingTranscribeManager voice;
        voice.setSystemSettingViewModel(&m_fixture->settings());
        VoiceInputPage shown(m_fixture->settings(), m_fixture->prompts(), m_fixture->services(), &voice);
        shown.show();
        FIND_CHILD(state, QLabel, &shown, "globalVoiceInputState");
        QVERIFY(!state->isVisible());
        voice.configureKeyListener();
        if (!display.isEmpty())
            qputenv("DISPLAY", display);
        QVERIFY(state->isVisible());
        QCOMPARE(state->text(), QStringLiteral("not available on this desktop: there is no X display"));
        QCOMPARE(state->accessibleName(), state->text());
    }

    void controlsStoreTheirSettings()
    {
        FIND_CHILD(global, ToggleSwitch, &page(), "globalVoiceInputSwitch");
        FIND_CHILD(pressHold, QToolButton, &page(), "pressHoldButton");
        FIND_CHILD(toggle, QToolButton, &page(), "toggleButton");
        QTest::mouseClick(global, Qt::LeftButton);
        QCOMPARE(m_fixture->storedSetting().enableGlobalVoiceInput, std::optional<bool>(false));
        choose(picker("triggerKeyPicker"), VoiceTriggerKeyNames::displayName(VoiceTriggerKey::leftOption));
        QCOMPARE(m_fixture->storedSetting().voiceTriggerKeyRawValue, QStringLiteral("leftOption"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(m_fixture->storedSetting().voiceActivationModeRawValue, QStringLiteral("toggle"));
        QVERIFY(toggle->isChecked() && !pressHold->isChecked());
        QTest::mouseClick(pressHold, Qt::LeftButton);
        QCOMPARE(m_fixture->storedSetting().voiceActivationModeRawValue, QStringLiteral("pressHold"));
    }

    void refusedSaveShowsTheValueInEffect()
    {
        page();
        QVERIFY(m_fixture->breakWrites(StoreTables::settings().name));
        StdoutCapture console;
        choose(picker("triggerKeyPicker"), VoiceTriggerKeyNames::displayName(VoiceTriggerKey::leftControl));
        choose(picker("processingPromptPicker"), QStringLiteral("None"));
        console.finish();
        QCOMPARE(picker("triggerKeyPicker")->currentText(),
                 VoiceTriggerKeyNames::displayName(VoiceTriggerKey::rightCommand));
        QCOMPARE(picker("processingPromptPicker")->currentText(), QStringLiteral("Standard Dictation"));
        QVERIFY(picker("processingServicePicker")->isEnabled());
    }

    void processingPromptValues_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("stored"); // "<own id>" for the user's prompt, "" for none
        QTest::newRow("built-in") << "Standard Dictation"
                                  << "standard-dictation";
        QTest::newRow("own prompt") << "Emails"
                                    << "<own id>";
        QTest::newRow("none") << "None"
                              << "";
    }

    void processingPromptValues()
    {
        QFETCH(QString, choice);
        QFETCH(QString, stored);
        const AIPrompt own = addDictationPrompt(QStringLiteral("Emails"));
        if (choice == QStringLiteral("Standard Dictation"))
            m_fixture->settings().setSelectedDictationPromptId(std::nullopt);
        choose(picker("processingPromptPicker"), choice);
        const QString expected = stored == QStringLiteral("<own id>") ? own.id.toString(QUuid::WithoutBraces).toUpper()
                                                                      : stored;
        QCOMPARE(m_fixture->settings().selectedDictationPromptId().value_or(QString()), expected);
        QCOMPARE(picker("processingServicePicker")->isEnabled(), !expected.isEmpty());
        QCOMPARE(picker("processingPromptPicker")->currentText(), choice);
    }

    void switchedOffOrDeletedPromptLeavesThePicker()
    {
        const AIPrompt own = addDictationPrompt(QStringLiteral("Emails"));
        choose(picker("processingPromptPicker"), QStringLiteral("Emails"));
        QCOMPARE(items(picker("processingPromptPicker")), (QStringList{"None", "Standard Dictation", "Emails"}));
        m_fixture->prompts().deletePrompt(own);
        QCOMPARE(items(picker("processingPromptPicker")), (QStringList{"None", "Standard Dictation"}));
        QCOMPARE(picker("processingPromptPicker")->currentIndex(), -1);
        QCOMPARE(m_fixture->settings().selectedDictationPromptId().value_or(QString()),
                 own.id.toString(QUuid::WithoutBraces).toUpper());

        m_fixture->prompts().togglePromptEnabled(m_fixture->prompts().defaultDictationPrompts().first());
        QCOMPARE(items(picker("processingPromptPicker")), QStringList{"None"});
    }

    void processingServiceValues()
    {
        m_fixture->services().addService(AIServiceProvider::ollama);
        QTest::qWait(2);
        m_fixture->services().addService(AIServiceProvider::ollama);
        const QList<AIServiceInstance> services = m_fixture->services().services();
        m_fixture->services().saveService(services.first(), std::nullopt, QString(), QString(), std::nullopt, false);
        QCOMPARE(items(picker("processingServicePicker")), (QStringList{"Default", "Ollama - ", "Ollama - llama3.2"}));
        choose(picker("processingServicePicker"), QStringLiteral("Ollama - llama3.2"));
        QCOMPARE(m_fixture->storedSetting().selectedVoiceInputAIServiceId, std::optional<QUuid>(services.last().id));
        // The on-device entry is not offered here; a choice of it stored before
        // stays, selecting no entry.
        const QUuid onDevice = m_fixture->services().appleIntelligenceService().id;
        m_fixture->settings().setSelectedVoiceInputAIServiceId(onDevice);
        QTRY_COMPARE(picker("processingServicePicker")->currentIndex(), -1);
        QCOMPARE(m_fixture->storedSetting().selectedVoiceInputAIServiceId, std::optional<QUuid>(onDevice));
        choose(picker("processingServicePicker"), QStringLiteral("Default"));
        QCOMPARE(m_fixture->storedSetting().selectedVoiceInputAIServiceId, std::optional<QUuid>());

        // "None" disables the service picker and keeps its value.
        choose(picker("processingServicePicker"), QStringLiteral("Ollama - llama3.2"));
        choose(picker("processingPromptPicker"), QStringLiteral("None"));
        QVERIFY(!picker("processingServicePicker")->isEnabled());
        QCOMPARE(picker("processingServicePicker")->currentText(), QStringLiteral("Ollama - llama3.2"));
        choose(picker("processingPromptPicker"), QStringLiteral("Standard Dictation"));
        QVERIFY(picker("processingServicePicker")->isEnabled());
    }
};

QTEST_MAIN(TestVoiceInputPage)
#include "TestVoiceInputPage.moc"
