#include "FaultySecretStore.h"
#include "StdoutCapture.h"

#include "ai/AIPromptViewModel.h"
#include "ai/AIServiceViewModel.h"
#include "ai/PromptMenuViewModel.h"
#include "app/AppDelegate.h"
#include "app/AppUpdaterVM.h"
#include "app/LogCapture.h"
#include "app/LogStoreVM.h"
#include "app/QuillovaneApp.h"
#include "app/SettingsNavigationState.h"
#include "app/SystemSettingViewModel.h"
#include "app/TrayIcon.h"
#include "model/ConsoleLine.h"
#include "model/SecretStore.h"
#include "model/Store.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Start-up as the application object does it: the store, then every view model
// in dependency order and linked, then the launch steps once the window shows.
class TestQuillovaneApp : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<QSettings> m_defaults;
    MemorySecretStore m_secrets;

    std::unique_ptr<QuillovaneApp> makeApp()
    {
        auto store = QuillovaneApp::openStore(&m_secrets);
        if (!store)
            return nullptr;
        return std::make_unique<QuillovaneApp>(std::move(*store), m_defaults.get());
    }

private slots:
    void init()
    {
        QVERIFY(m_home.isValid());
        QDir(m_home.filePath(QStringLiteral("data"))).removeRecursively();
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        m_defaults = std::make_unique<QSettings>(m_home.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        m_defaults->clear();
    }

    // A store opened for a window holds the reading of the whole file (its
    // pages checked, the older notes listed) until that window's first frame;
    // any other store reads it at once.
    void theWholeReadingWaitsForTheFirstFrameOnlyWhenHeld_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("held") << true;
        QTest::newRow("beside") << false;
    }

    void theWholeReadingWaitsForTheFirstFrameOnlyWhenHeld()
    {
        QFETCH(bool, held);
        constexpr int stored = 150;
        {
            // The launch before: the settings record is there.
            auto app = makeApp();
            QVERIFY(app);
            QVERIFY(app->store().write([](StoreTransaction &tx) {
                const QDateTime start = QDateTime::currentDateTime().addDays(-1);
                for (int i = 0; i < stored; ++i)
                    tx.insert(Note(QStringLiteral("note %1").arg(i), start.addSecs(i)));
            }));
        }
        auto store = QuillovaneApp::openStore(&m_secrets, held ? StorePageCheck::held : StorePageCheck::beside);
        QVERIFY(store);
        QuillovaneApp app(std::move(*store), m_defaults.get());
        ContentViewModel &notes = app.contentViewModel();
        QVERIFY(notes.allNotes().size() < stored);
        QTRY_VERIFY(notes.countsKnown());
        QCOMPARE(notes.noteCount(std::nullopt), stored);
        if (held) {
            QTest::qWait(300);
            QVERIFY(notes.allNotes().size() < stored);
            QVERIFY(!app.store().pagesChecked().isFinished());
            app.startHeldReading();
        }
        QTRY_COMPARE(notes.allNotes().size(), stored);
        QTRY_VERIFY(app.store().pagesChecked().isFinished());
        QVERIFY(app.store().pagesChecked().result());
    }

    void viewModelsAreMadeInDependencyOrder()
    {
        StdoutCapture console;
        auto app = makeApp();
        QVERIFY(app);
        QCOMPARE(app->creationOrder(),
                 (QStringList{QStringLiteral("AppDelegate"), QStringLiteral("SystemSettingViewModel"),
                              QStringLiteral("SettingsNavigationState"), QStringLiteral("AIPromptViewModel"),
                              QStringLiteral("AIServiceViewModel"), QStringLiteral("CategoryViewModel"),
                              QStringLiteral("ContentViewModel"), QStringLiteral("TranscribeModelsViewModel"),
                              QStringLiteral("DictionaryViewModel"), QStringLiteral("RecordingTranscribeViewModel"),
                              QStringLiteral("PromptMenuViewModel"), QStringLiteral("ChattingInputViewModel"),
                              QStringLiteral("AIChattingInputViewModel"), QStringLiteral("CalendarViewModel"),
                              QStringLiteral("RecordingTranscribeManager")}));
        QCOMPARE(QuillovaneApp::shared(), app.get());
        QCOMPARE(AppDelegate::shared(), &app->appDelegate());
        QCOMPARE(app->settingsNavigationState().showSettingsSheet(), false);
        QCOMPARE(app->settingsNavigationState().initSettingsTab(), SettingsDestination::general);
        QVERIFY(!app->contentViewModel().selectedCategory());

        // Building the window's content: the log store, then the update wrapper.
        app->logStoreVM();
        app->updaterVM();
        QCOMPARE(app->creationOrder().mid(15),
                 (QStringList{QStringLiteral("LogStoreVM"), QStringLiteral("AppUpdaterVM")}));
        QVERIFY(!app->hasStatusBarController());

        const QStringList lines = console.finish();
        QCOMPARE(lines.filter(QStringLiteral("Store:")).size(), 1);
        QVERIFY2(lines.value(0).startsWith(QStringLiteral("Store: ")), qPrintable(lines.join('\n')));
        app.reset();
        QCOMPARE(QuillovaneApp::shared(), nullptr);
        QCOMPARE(AppDelegate::shared(), nullptr);
    }

    void composerStartsInTheSettingsInputMode_data()
    {
        QTest::addColumn<InputMode>("mode");
        QTest::newRow("note") << InputMode::note;
        QTest::newRow("event") << InputMode::event;
    }

    void composerStartsInTheSettingsInputMode()
    {
        QFETCH(InputMode, mode);
        {
            auto app = makeApp();
            QVERIFY(app);
            app->systemSettingViewModel().setInputMode(mode);
        }
        auto app = makeApp();
        QVERIFY(app);
        QCOMPARE(app->chattingInputViewModel().selectedInputMode(), mode);
    }

    // No model of the application takes the prompt menu's pick: it is the
    // composer shown last's alone, whatever order the models are made in.
    void thePromptPickWaitsForAComposer()
    {
        auto app = makeApp();
        QVERIFY(app);
        QVERIFY(!app->promptMenuViewModel().onPromptSelected());
    }

    void launchStepsRunOnceInOrder_data()
    {
        QTest::addColumn<bool>("preload");
        QTest::newRow("preload off") << false;
        QTest::newRow("preload on") << true;
    }

    void launchStepsRunOnceInOrder()
    {
        QFETCH(bool, preload);
        auto app = makeApp();
        QVERIFY(app);
        app->systemSettingViewModel().setPreloadDefaultModel(preload);
        app->logStoreVM();
        app->updaterVM();
        QSignalSpy steps(app.get(), &QuillovaneApp::launchStepRan);
        QElapsedTimer clock;
        clock.start();
        app->runLaunchSteps();
        app->runLaunchSteps();
        QVERIFY(!app->hasStatusBarController());

        QTRY_VERIFY(steps.size() >= (preload ? 3 : 2));
        QVERIFY(app->hasStatusBarController());
        QCOMPARE(app->appDelegate().statusBarController(), &app->statusBarController());
        QCOMPARE(app->appDelegate().systemSettingViewModel(), &app->systemSettingViewModel());
        QCOMPARE(app->appDelegate().logStoreVM(), &app->logStoreVM());
        QVERIFY(app->appDelegate().hasSetupLogs());

        QTRY_COMPARE_WITH_TIMEOUT(steps.size(), preload ? 4 : 3, defaultWaitMs);
        QVERIFY(clock.elapsed() >= 990);
        QList<int> order;
        for (const auto &step : steps)
            order << step.at(0).toInt();
        QCOMPARE(order, preload ? (QList<int>{1, 2, 3, 4}) : (QList<int>{1, 2, 4}));
        // The quiet check leaves the About page's button alone.
        QCOMPARE(app->updaterVM().isChecking(), false);
    }

    // A recording that outlived its run (the process crashed or was killed
    // while it was being transcribed) is gone after the next start.
    // The keyring answers later than a save returns: a key saved just before
    // the quit still reaches it, however the quit comes (the window closed, or
    // the session manager asking for the data at a logout).
    void aKeySavedJustBeforeTheQuitReachesTheKeyring_data()
    {
        QTest::addColumn<bool>("logout");
        QTest::newRow("quit") << false;
        QTest::newRow("logout") << true;
    }

    void aKeySavedJustBeforeTheQuitReachesTheKeyring()
    {
        QFETCH(bool, logout);
        FaultySecretStore secrets;
        secrets.stallMs = 200;
        auto store = QuillovaneApp::openStore(&secrets);
        QVERIFY(store);
        auto app = std::make_unique<QuillovaneApp>(std::move(*store), m_defaults.get());
        AIServiceViewModel &services = app->aiServiceViewModel();
        QVERIFY(services.addService(AIServiceProvider::openAI));
        const AIServiceInstance added = services.services().value(0);
        QVERIFY(services.saveService(added, std::nullopt, added.modelName, QStringLiteral("sk-at-quit"), std::nullopt,
                                     true));
        QVERIFY(secrets.unanswered() > 0);
        if (logout)
            app->commitData();
        else
            app->shutdown();
        QCOMPARE(secrets.unanswered(), 0);
        QCOMPARE(secrets.values().value(QStringLiteral("ai-service/") + uuidText(added.id)),
                 QStringLiteral("sk-at-quit"));
        app.reset();
    }

    void aRecordingLeftBehindIsGoneAfterTheNextStart()
    {
        const QString folder = m_home.filePath(QStringLiteral("data/Quillovane/data/recordings"));
        QVERIFY(QDir().mkpath(folder));
        QFile leftover(folder + QStringLiteral("/quillovane-voice-20260101-101010-001.wav"));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write("RIFF");
        QVERIFY(leftover.flush());
        QVERIFY(leftover.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        leftover.close();

        StdoutCapture console;
        auto app = makeApp();
        QVERIFY(app);
        QTRY_VERIFY_WITH_TIMEOUT(!leftover.exists(), defaultWaitMs);
    }

    // The capture starts first thing, as the executable starts it: what is
    // printed before the log store is linked (the store opening, voice input's
    // and the tray item's set-up) reaches the log the user reads, in order, and
    // later lines follow it.
    void startUpLinesReachTheLog()
    {
        LogCapture capture;
        QVERIFY(capture.start());
        auto app = makeApp();
        QVERIFY(app);
        app->appDelegate().setLogCapture(&capture);
        QSignalSpy steps(app.get(), &QuillovaneApp::launchStepRan);
        app->logStoreVM();
        app->runLaunchSteps();
        QTRY_VERIFY(steps.size() >= 2);
        printConsoleLine(QStringLiteral("after the hand-over"));

        const QStringList lines{QStringLiteral("Store: "), QStringLiteral("TrayIcon: Setting up the tray item..."),
                                QStringLiteral("Setting up log redirection (one-time)"),
                                QStringLiteral("after the hand-over")};
        const auto inOrder = [&] {
            const QString log = app->logStoreVM().messages().join(QLatin1Char('|'));
            qsizetype from = 0;
            for (const QString &line : lines) {
                from = log.indexOf(line, from);
                if (from < 0)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(inOrder(), qPrintable(app->logStoreVM().messages().join(QLatin1Char('|'))),
                                  defaultWaitMs);
    }
};

QTEST_MAIN(TestQuillovaneApp)
#include "TestQuillovaneApp.moc"
