#include "StdoutCapture.h"

#include "app/AppDelegate.h"
#include "app/SystemSettingViewModel.h"
#include "model/Store.h"

#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QtTest>

// The main window is put away, never closed, and brought back.
class TestAppDelegate : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<SystemSettingViewModel> m_settings;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<QMainWindow> m_window;

private slots:
    void init()
    {
        auto store = Store::open(m_dir.filePath(QStringLiteral("%1.store").arg(QTest::currentTestFunction())));
        QVERIFY(store.has_value());
        m_store = std::move(*store);
        m_settings = std::make_unique<SystemSettingViewModel>(*m_store);
        m_delegate = std::make_unique<AppDelegate>();
        m_window = std::make_unique<QMainWindow>();
        m_window->setCentralWidget(new QLabel(QStringLiteral("content")));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        m_window.reset();
        m_delegate.reset();
        m_settings.reset();
        m_store.reset();
    }

    void closingPutsTheWindowAwayAndShowingBringsItBack_data()
    {
        QTest::addColumn<bool>("linkSettings");
        QTest::addColumn<bool>("hideDockIcon");
        QTest::addColumn<bool>("leavesOnlyTray");
        QTest::newRow("setting on") << true << true << true;
        QTest::newRow("setting off: stays in the taskbar") << true << false << false;
        QTest::newRow("no settings linked") << false << false << true;
    }

    void closingPutsTheWindowAwayAndShowingBringsItBack()
    {
        QFETCH(bool, linkSettings);
        QFETCH(bool, hideDockIcon);
        QFETCH(bool, leavesOnlyTray);
        m_settings->setHideDockIcon(hideDockIcon);
        if (linkSettings)
            m_delegate->setSystemSettingViewModel(m_settings.get());
        m_delegate->registerMainWindow(m_window.get());
        QWidget *content = m_window->centralWidget();

        StdoutCapture console;
        QVERIFY(!m_window->close());
        QCOMPARE(m_window->isHidden(), leavesOnlyTray);
        QCOMPARE(m_window->isMinimized(), !leavesOnlyTray);
        QCOMPARE(m_delegate->isDockIconHidden(), leavesOnlyTray);

        m_delegate->showMainWindow();
        QVERIFY(m_window->isVisible());
        QVERIFY(!m_window->isMinimized());
        QCOMPARE(m_window->centralWidget(), content);
        QCOMPARE(m_delegate->isDockIconHidden(), false);
        const QStringList lines = console.finish();
        QCOMPARE(lines.contains(QStringLiteral("Panel icon hidden")), leavesOnlyTray);
        QCOMPARE(lines.contains(QStringLiteral("Panel icon shown")), leavesOnlyTray);
    }

    void registeringKeepsANameAndIsDoneOnce()
    {
        m_window->setObjectName(QStringLiteral("my-window"));
        m_delegate->registerMainWindow(m_window.get());
        m_delegate->registerMainWindow(m_window.get());
        QCOMPARE(m_window->objectName(), QStringLiteral("my-window"));
        QVERIFY(!m_window->close());
        QVERIFY(m_window->isHidden());

        QMainWindow unnamed;
        m_delegate->registerMainWindow(&unnamed);
        QCOMPARE(unnamed.objectName(), QStringLiteral("main-window"));
        // The earlier window is an ordinary window again.
        m_window->show();
        QVERIFY(m_window->close());
    }

    void otherWindowsCloseNormally()
    {
        m_delegate->registerMainWindow(m_window.get());
        QWidget other;
        other.show();
        QVERIFY(other.close());
        QVERIFY(m_window->isVisible());
    }
};

QTEST_MAIN(TestAppDelegate)
#include "TestAppDelegate.moc"
