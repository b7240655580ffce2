#include "StdoutCapture.h"
#include "StoreFaults.h"

#include "app/SystemSettingViewModel.h"
#include "model/Store.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QUuid>)
Q_DECLARE_METATYPE(std::optional<bool>)

class TestSystemSettingViewModel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<Store> m_store;

    void reopen()
    {
        m_store.reset();
        auto store = Store::open(m_path);
        QVERIFY2(store.has_value(), store ? "" : qPrintable(store.error().description()));
        m_store = std::move(*store);
    }

    QList<SystemSetting> stored() const
    {
        auto settings = m_store->fetchSettings();
        return settings ? *settings : QList<SystemSetting>{};
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("%1.store").arg(QUuid::createUuid().toString(QUuid::Id128)));
        reopen();
    }

    void cleanup() { m_store.reset(); }

    void firstLaunchCreatesTheRecordWithItsDefaults()
    {
        SystemSettingViewModel vm(*m_store);

        const auto records = stored();
        QCOMPARE(records.size(), 1);
        const SystemSetting &r = records.first();
        QCOMPARE(r.themeRawValue, QStringLiteral("system"));
        QCOMPARE(r.hideDockIcon, false);
        QCOMPARE(r.voiceTriggerKeyRawValue, QStringLiteral("rightCommand"));
        QCOMPARE(r.voiceActivationModeRawValue, QStringLiteral("pressHold"));
        QCOMPARE(r.isUsingMode, std::optional<bool>(true));
        QCOMPARE(r.inputModeRawValue, std::optional<QString>(QStringLiteral("note")));
        QVERIFY(!r.appleIntelligenceLocale && !r.defaultPromptId && !r.enableDictionary && !r.showCalendar
                && !r.enableGlobalVoiceInput && !r.preloadDefaultModel && !r.selectedMicrophoneId
                && !r.polishTextForVoice && !r.selectedDictationPromptId && !r.selectedVoiceInputAIServiceId);

        QCOMPARE(vm.selectedTheme(), AppTheme::system);
        QCOMPARE(vm.hideDockIcon(), false);
        QCOMPARE(vm.voiceTriggerKey(), VoiceTriggerKey::rightCommand);
        QCOMPARE(vm.voiceActivationMode(), VoiceActivationMode::pressHold);
        QCOMPARE(vm.appleIntelligenceLocale(), QStringLiteral("en-US"));
        QCOMPARE(vm.defaultPromptId(), std::nullopt);
        QCOMPARE(vm.inputMode(), InputMode::note);
        QCOMPARE(vm.enableDictionary(), std::nullopt);
        QCOMPARE(vm.showCalendar(), true);
        QCOMPARE(vm.enableGlobalVoiceInput(), true);
        QCOMPARE(vm.preloadDefaultModel(), false);
        QCOMPARE(vm.selectedMicrophoneId(), std::nullopt);
        QCOMPARE(vm.polishTextForVoice(), false);
        QCOMPARE(vm.selectedDictationPromptId(), std::optional<QString>(QStringLiteral("standard-dictation")));
        QCOMPARE(vm.selectedVoiceInputAIServiceId(), std::nullopt);
    }

    void loadingReadsDefaultsWithoutWritingThem()
    {
        SystemSetting bare; // schema defaults only: every optional field absent
        bare.voiceActivationModeRawValue = QStringLiteral("holdToTalk");
        bare.themeRawValue = QStringLiteral("Dark");
        QVERIFY(m_store->insert(bare).has_value());
        QSignalSpy writes(m_store.get(), &Store::changed);

        SystemSettingViewModel vm(*m_store);

        QCOMPARE(vm.setting().id, bare.id);
        QCOMPARE(vm.voiceActivationMode(), VoiceActivationMode::toggle);
        QCOMPARE(vm.selectedTheme(), AppTheme::system);
        QCOMPARE(vm.inputMode(), InputMode::note);
        QCOMPARE(vm.showCalendar(), true);
        QCOMPARE(vm.enableDictionary(), std::nullopt);
        QCOMPARE(vm.selectedDictationPromptId(), std::optional<QString>(QStringLiteral("standard-dictation")));
        QCOMPARE(writes.size(), 0);
        const SystemSetting r = stored().first();
        QVERIFY(!r.showCalendar && !r.selectedDictationPromptId && !r.inputModeRawValue);
        QCOMPARE(r.voiceActivationModeRawValue, QStringLiteral("holdToTalk"));
    }

    void onlyTheFirstOfSeveralRecordsIsUsed()
    {
        SystemSetting first(AppTheme::dark, true, VoiceTriggerKey::leftOption, VoiceActivationMode::toggle);
        SystemSetting second(AppTheme::light, false, VoiceTriggerKey::leftControl, VoiceActivationMode::pressHold);
        QVERIFY(m_store->insert(first).has_value());
        QVERIFY(m_store->insert(second).has_value());

        SystemSettingViewModel vm(*m_store);
        QCOMPARE(vm.selectedTheme(), AppTheme::dark);
        vm.setHideDockIcon(false);

        const auto records = stored();
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0).hideDockIcon, false);
        QCOMPARE(records.at(1).themeRawValue, QStringLiteral("light"));
        QCOMPARE(records.at(1).voiceTriggerKeyRawValue, QStringLiteral("leftControl"));
    }

    void everySettingSurvivesARestart_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");

        QTest::newRow("theme") << QByteArray("selectedTheme") << QVariant::fromValue(AppTheme::dark);
        QTest::newRow("dock icon") << QByteArray("hideDockIcon") << QVariant(true);
        QTest::newRow("trigger key") << QByteArray("voiceTriggerKey")
                                     << QVariant::fromValue(VoiceTriggerKey::leftControl);
        QTest::newRow("activation") << QByteArray("voiceActivationMode")
                                    << QVariant::fromValue(VoiceActivationMode::toggle);
        QTest::newRow("locale") << QByteArray("appleIntelligenceLocale") << QVariant(QStringLiteral("de-DE"));
        QTest::newRow("default prompt") << QByteArray("defaultPromptId")
                                        << QVariant::fromValue(std::optional<QUuid>(QUuid::createUuid()));
        QTest::newRow("input mode") << QByteArray("inputMode") << QVariant::fromValue(InputMode::event);
        QTest::newRow("dictionary off") << QByteArray("enableDictionary")
                                        << QVariant::fromValue(std::optional<bool>(false));
        QTest::newRow("calendar") << QByteArray("showCalendar") << QVariant(false);
        QTest::newRow("global voice") << QByteArray("enableGlobalVoiceInput") << QVariant(false);
        QTest::newRow("preload") << QByteArray("preloadDefaultModel") << QVariant(true);
        QTest::newRow("microphone") << QByteArray("selectedMicrophoneId")
                                    << QVariant::fromValue(std::optional<QString>(QStringLiteral("usb-mic")));
        QTest::newRow("polish") << QByteArray("polishTextForVoice") << QVariant(true);
        QTest::newRow("dictation prompt")
            << QByteArray("selectedDictationPromptId")
            << QVariant::fromValue(std::optional<QString>(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
        QTest::newRow("dictation none") << QByteArray("selectedDictationPromptId")
                                        << QVariant::fromValue(std::optional<QString>());
        QTest::newRow("voice service") << QByteArray("selectedVoiceInputAIServiceId")
                                       << QVariant::fromValue(std::optional<QUuid>(QUuid::createUuid()));
    }

    void everySettingSurvivesARestart()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        {
            SystemSettingViewModel vm(*m_store);
            const QMetaProperty meta = vm.metaObject()->property(vm.metaObject()->indexOfProperty(property));
            QVERIFY(meta.isValid());
            QSignalSpy notified(&vm, meta.notifySignal());
            QVERIFY(vm.setProperty(property, value));
            QCOMPARE(vm.property(property), value);
            QCOMPARE(notified.size(), 1);
        }
        reopen();
        SystemSettingViewModel restarted(*m_store);
        QCOMPARE(restarted.property(property), value);
    }

    void noDictationPromptStaysNoneAfterARestart()
    {
        {
            SystemSettingViewModel vm(*m_store);
            vm.setSelectedDictationPromptId(std::nullopt);
            QCOMPARE(vm.selectedDictationPromptId(), std::nullopt);
        }
        reopen();
        SystemSettingViewModel restarted(*m_store);
        QCOMPARE(restarted.selectedDictationPromptId(), std::nullopt);

        restarted.setSelectedDictationPromptId(QStringLiteral("standard-dictation"));
        reopen();
        QCOMPARE(SystemSettingViewModel(*m_store).selectedDictationPromptId(),
                 std::optional<QString>(QStringLiteral("standard-dictation")));
    }

    void assigningTheSameValueStillSaves()
    {
        SystemSettingViewModel vm(*m_store);
        QSignalSpy writes(m_store.get(), &Store::changed);
        QSignalSpy notified(&vm, &SystemSettingViewModel::showCalendarChanged);

        vm.setShowCalendar(true);

        QCOMPARE(writes.size(), 1);
        QCOMPARE(notified.size(), 0);
        QCOMPARE(stored().first().showCalendar, std::optional<bool>(true));
    }

    // A bound control shows what it was set to; after a refused save it must be
    // told to show the value in effect again.
    void aFailedSaveChangesNothingAndTellsTheViews()
    {
        SystemSettingViewModel vm(*m_store);
        QVERIFY(breakWrites(m_path, QStringLiteral("SystemSetting")));
        QSignalSpy notified(&vm, &SystemSettingViewModel::selectedThemeChanged);
        QSignalSpy promptNotified(&vm, &SystemSettingViewModel::selectedDictationPromptIdChanged);

        StdoutCapture out;
        vm.setSelectedTheme(AppTheme::dark);
        vm.setSelectedDictationPromptId(std::nullopt);
        const QStringList printed = out.finish();

        QCOMPARE(vm.selectedTheme(), AppTheme::system);
        QCOMPARE(vm.setting().themeRawValue, QStringLiteral("system"));
        QCOMPARE(vm.selectedDictationPromptId(), std::optional<QString>(QStringLiteral("standard-dictation")));
        QCOMPARE(notified.size(), 1);
        QCOMPARE(promptNotified.size(), 1);
        QCOMPARE(printed.filter(QRegularExpression(QStringLiteral("^Failed to save settings: .+"))).size(), 2);
        QCOMPARE(stored().first().themeRawValue, QStringLiteral("system"));
        QVERIFY(!vm.saveSettings());
    }

    void aRecordThatCouldNotBeCreatedIsStoredByTheNextSave()
    {
        QVERIFY(breakWrites(m_path, QStringLiteral("SystemSetting")));
        SystemSettingViewModel vm(*m_store);
        QCOMPARE(stored().size(), 0);
        QCOMPARE(vm.voiceActivationMode(), VoiceActivationMode::pressHold);

        QVERIFY(healWrites(m_path, QStringLiteral("SystemSetting")));
        vm.setPreloadDefaultModel(true);

        const auto records = stored();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().id, vm.setting().id);
        QCOMPARE(records.first().preloadDefaultModel, std::optional<bool>(true));
        QCOMPARE(records.first().voiceActivationModeRawValue, QStringLiteral("pressHold"));
    }

    void aForcedInputModeLeavesTheSavedDefaultAlone()
    {
        SystemSettingViewModel vm(*m_store);
        vm.setInputMode(InputMode::note);
        QSignalSpy writes(m_store.get(), &Store::changed);
        QSignalSpy forced(&vm, &InputModeSettings::forcedInputModeChanged);

        vm.applyForcedInputMode(InputMode::event);
        QCOMPARE(vm.effectiveInputMode(), InputMode::event);
        QCOMPARE(vm.inputMode(), InputMode::note);
        QCOMPARE(vm.forcedInputMode(), std::optional<InputMode>(InputMode::event));

        vm.applyForcedInputMode(std::nullopt);
        QCOMPARE(vm.effectiveInputMode(), InputMode::note);
        QCOMPARE(forced.size(), 2);
        QCOMPARE(writes.size(), 0);
        QCOMPARE(stored().first().inputModeRawValue, std::optional<QString>(QStringLiteral("note")));
    }
};

QTEST_GUILESS_MAIN(TestSystemSettingViewModel)
#include "TestSystemSettingViewModel.moc"
