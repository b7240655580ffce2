#include "XDesktop.h"
#include "model/Store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A window manager answers in well under a second on an idle machine; these are
// the waits of a machine busy with every core, never a verdict on speed.
constexpr int settleMs = 30000;

} // namespace

// The real quillovane binary on a desktop of its own (an X server, a window
// manager and a system tray), driven as a person would: through xdotool's clicks
// and keys.
class TestRealWindow : public QObject
{
    Q_OBJECT

    XDesktop m_desktop{QSize(1280, 800)};
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    QString m_screenshots;

    // Runs an X tool on the desktop; its standard output, trimmed.
    QString x(const char *name, const QStringList &arguments) { return m_desktop.run(QLatin1String(name), arguments); }

    QStringList visibleWindows(const QString &name)
    {
        return x("xdotool", {"search", "--onlyvisible", "--name", name}).split('\n', Qt::SkipEmptyParts);
    }

    // The tray's visible window, which the icon fills.
    QString trayPanel() { return x("xdotool", {"search", "--onlyvisible", "--name", "^panel$"}).section('\n', 0, 0); }

    // Where a window stands among the window manager's windows, top of the stack first.
    int stackPosition(const QString &windowId)
    {
        // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400003, 0x600007", bottom first.
        const QString listed = x("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).section(QLatin1Char('#'), 1);
        QStringList stack;
        for (const QString &id : listed.split(QLatin1Char(','), Qt::SkipEmptyParts))
            stack.prepend(QString::number(id.trimmed().toULongLong(nullptr, 16)));
        return int(stack.indexOf(windowId));
    }

    // The windows the window manager lists for panels (taskbars, pagers), as
    // decimal ids like xdotool's.
    QStringList panelWindows()
    {
        // "_NET_CLIENT_LIST(WINDOW): window id # 0x400003, 0x600007"
        const QString listed = x("xprop", {"-root", "_NET_CLIENT_LIST"}).section(QLatin1Char('#'), 1);
        QStringList windows;
        for (const QString &id : listed.split(QLatin1Char(','), Qt::SkipEmptyParts))
            windows.append(QString::number(id.trimmed().toULongLong(nullptr, 16)));
        return windows;
    }

    // The application, and a second launch of it, start as a desktop starts
    // them: each in a scheduling group of its own beside the busy work around.
    void start(QProcess &app)
    {
        app.setProcessEnvironment(m_env);
        XDesktop::startsOnItsOwn(app);
        app.start(QStringLiteral(QUILLOVANE_BINARY), {});
    }

    bool startApplication(QProcess &app)
    {
        start(app);
        return app.waitForStarted(10000);
    }

    // Clicks the middle of the tray's panel, which the application's icon fills.
    void clickTray()
    {
        const QString geometry = x("xdotool", {"getwindowgeometry", trayPanel()});
        const auto at = QRegularExpression(QStringLiteral("Position: (\\d+),(\\d+).*Geometry: (\\d+)x(\\d+)"),
                                           QRegularExpression::DotMatchesEverythingOption)
                            .match(geometry);
        QVERIFY2(at.hasMatch(), qPrintable(geometry));
        const int clickX = at.captured(1).toInt() + at.captured(3).toInt() / 2;
        const int clickY = at.captured(2).toInt() + at.captured(4).toInt() / 2;
        x("xdotool", {"mousemove", QString::number(clickX), QString::number(clickY), "click", "1"});
    }

    void screenshot(const QString &name)
    {
        if (!m_screenshots.isEmpty() && !XDesktop::tool(QStringLiteral("import")).isEmpty())
            x("import", {"-window", "root", m_screenshots + QLatin1Char('/') + name + QStringLiteral(".png")});
    }

private slots:
    void initTestCase()
    {
        for (const char *needed : {"xdotool", "xprop", "xmessage"}) {
            if (XDesktop::tool(QLatin1String(needed)).isEmpty())
                QSKIP(qPrintable(
                    QStringLiteral("%1 is not installed (scripts/deps.sh installs it)").arg(QLatin1String(needed))));
        }
        m_screenshots = qEnvironmentVariable("QUILLOVANE_SCREENSHOTS");
        QVERIFY(m_home.isValid());

        // No session bus: the tray item docks through XEmbed.
        for (const auto start : {&XDesktop::startServer, &XDesktop::startWindowManager}) {
            const QString failed = (m_desktop.*start)();
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
        const QString noTray = m_desktop.startTray();
        QVERIFY2(noTray.isEmpty(), qPrintable(noTray));
        m_env = m_desktop.environment(m_home.path());
    }

    void cleanupTestCase() { m_desktop.stop(); }

    void theApplicationAsAPersonUsesIt()
    {
        QProcess app;
        QVERIFY(startApplication(app));
        QByteArray output;
        auto printed = [&](const QByteArray &text) {
            output += app.readAllStandardOutput();
            return output.contains(text);
        };

        QTRY_VERIFY_WITH_TIMEOUT(printed("Store: "), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindows(QStringLiteral("Quillovane$")).isEmpty(), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(printed("TrayIcon: Tray item ready, visible: true"), output.constData(), 30000);
        screenshot(QStringLiteral("main-window"));

        clickTray();
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindows(QStringLiteral("^Quick note$")).isEmpty(), settleMs);

        x("xdotool", {"type", "--delay", "15", "hello from the tray"});
        screenshot(QStringLiteral("tray-popup"));
        x("xdotool", {"key", "ctrl+Return"});
        QTRY_VERIFY2_WITH_TIMEOUT(
            printed(
                "Created note via ChattingInputViewModel: hello from the tray in category: All Notes, isEvent: false"),
            output.constData(), settleMs);
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(QStringLiteral("^Quick note$")).isEmpty(), settleMs);

        // Another window covers the main one; a second launch brings it back up
        // and leaves at once.
        const QString mainWindow = visibleWindows(QStringLiteral("Quillovane$")).value(0);
        QProcess cover;
        cover.setProcessEnvironment(m_env);
        cover.start(XDesktop::tool(QStringLiteral("xmessage")), {"-geometry", "1280x800+0+0", "cover"});
        QString coverWindow;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(coverWindow = x("xdotool", {"search", "--onlyvisible", "--classname", "xmessage"}).section('\n', 0, 0))
                 .isEmpty(),
            10000);
        QTRY_VERIFY_WITH_TIMEOUT(stackPosition(mainWindow) > stackPosition(coverWindow), settleMs);
        QProcess second;
        start(second);
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!second.readAllStandardOutput().contains("Store:"));
        QTRY_VERIFY_WITH_TIMEOUT(stackPosition(mainWindow) < stackPosition(coverWindow), settleMs);
        cover.kill();
        cover.waitForFinished(5000);

        app.terminate();
        QVERIFY(app.waitForFinished(30000));
        output += app.readAllStandardOutput();
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QCOMPARE(output.count("Store: "), 1);

        auto store = Store::open(m_home.filePath(QStringLiteral("data/Quillovane/default.store")));
        QVERIFY2(store.has_value(), store ? "" : qPrintable(store.error().description()));
        const auto notes = (*store)->fetchNotes();
        QVERIFY(notes.has_value());
        QCOMPARE(notes->size(), 1);
        QCOMPARE(notes->first().content, QStringLiteral("hello from the tray"));
    }

    // A panel that starts after the application (autostart before the panel, a
    // panel restart) still gets the icon, and a click on it opens the popup.
    void aTrayStartedLaterGetsTheIcon()
    {
        m_desktop.stopTray();
        QTRY_VERIFY_WITH_TIMEOUT(trayPanel().isEmpty(), settleMs);

        QProcess app;
        QVERIFY(startApplication(app));
        QByteArray output;
        QTRY_VERIFY2_WITH_TIMEOUT((output += app.readAllStandardOutput()).contains("TrayIcon: Tray item ready"),
                                  output.constData(), settleMs);

        const QString noTray = m_desktop.startTray();
        QVERIFY2(noTray.isEmpty(), qPrintable(noTray));
        // Docking takes a moment after the panel shows: click until the popup opens.
        QElapsedTimer waited;
        waited.start();
        while (visibleWindows(QStringLiteral("^Quick note$")).isEmpty() && waited.elapsed() < settleMs) {
            clickTray();
            QTest::qWait(700);
        }
        QVERIFY2(!visibleWindows(QStringLiteral("^Quick note$")).isEmpty(), output.constData());
        screenshot(QStringLiteral("late-tray-popup"));

        app.terminate();
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitCode(), 0);
    }

    void closingFollowsHidePanelIcon_data()
    {
        QTest::addColumn<bool>("hidePanelIcon");
        QTest::newRow("on: off the panels") << true;
        QTest::newRow("off: minimised on the panels") << false;
    }

    // Closing the window with "Hide panel icon" on takes it off the list panels
    // read; with it off the window stays there, minimised. Either way it comes
    // back listed as an ordinary window.
    void closingFollowsHidePanelIcon()
    {
        QFETCH(bool, hidePanelIcon);
        {
            QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("data/Quillovane"))));
            auto store = Store::open(m_home.filePath(QStringLiteral("data/Quillovane/default.store")));
            QVERIFY2(store.has_value(), store ? "" : qPrintable(store.error().description()));
            const auto settings = (*store)->fetchSettings();
            QVERIFY(settings.has_value());
            if (settings->isEmpty()) {
                QVERIFY((*store)
                            ->insert(SystemSetting(AppTheme::system, hidePanelIcon, VoiceTriggerKey::rightCommand,
                                                   VoiceActivationMode::pressHold))
                            .has_value());
            } else {
                SystemSetting setting = settings->first();
                setting.hideDockIcon = hidePanelIcon;
                QVERIFY((*store)->update(setting).has_value());
            }
        }
        QProcess app;
        QVERIFY(startApplication(app));
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = visibleWindows(QStringLiteral("Quillovane$")).value(0)).isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(panelWindows().contains(window), settleMs);

        x("xdotool", {"windowactivate", "--sync", window});
        x("xdotool", {"key", "alt+F4"});
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(QStringLiteral("Quillovane$")).isEmpty(), settleMs);
        if (hidePanelIcon) {
            QTRY_VERIFY2_WITH_TIMEOUT(!panelWindows().contains(window),
                                      qPrintable(x("xprop", {"-root", "_NET_CLIENT_LIST"})), settleMs);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(
                x("xprop", {"-id", window, "_NET_WM_STATE"}).contains(QLatin1String("_NET_WM_STATE_HIDDEN")), settleMs);
            QVERIFY(panelWindows().contains(window));
        }

        // A second launch brings the same window back, listed as any window.
        QProcess second;
        start(second);
        QVERIFY(second.waitForFinished(30000));
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(QStringLiteral("Quillovane$")).contains(window), settleMs);
        QTRY_VERIFY_WITH_TIMEOUT(panelWindows().contains(window), settleMs);
        const QString states = x("xprop", {"-id", window, "_NET_WM_STATE"});
        QVERIFY2(!states.contains(QLatin1String("HIDDEN")) && !states.contains(QLatin1String("SKIP_TASKBAR")),
                 qPrintable(states));

        app.terminate();
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRealWindow)
#include "TestRealWindow.moc"
