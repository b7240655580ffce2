#include "model/Store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The real quillovane binary on an X server of its own (Xvfb) with a window manager
// (openbox) and a system tray (trayer), driven as a person would: through xdotool's
// clicks and keys.
class TestRealWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QProcess m_xvfb;
    QProcess m_windowManager;
    QProcess m_trayer;
    QProcessEnvironment m_env;
    QString m_screenshots;

    static QString tool(const char *name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

    // Runs an X tool on our display; its standard output, trimmed.
    QString x(const char *name, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(tool(name), arguments);
        if (!process.waitForFinished(15000))
            return {};
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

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

    bool startApplication(QProcess &app)
    {
        app.setProcessEnvironment(m_env);
        app.start(QStringLiteral(QUILLOVANE_BINARY), {});
        return app.waitForStarted(10000);
    }

    // Empty once the tray's panel shows, else why it did not. A dock: the window
    // manager leaves it unframed where it asks to stand.
    QString startTray()
    {
        m_trayer.setProcessEnvironment(m_env);
        m_trayer.start(tool("trayer"),
                       {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                        "--SetDockType", "true", "--SetPartialStrut", "false", "--transparent", "false"});
        if (!m_trayer.waitForStarted(10000))
            return QStringLiteral("trayer could not start");
        QString trayWindow;
        for (int i = 0; i < 50 && trayWindow.isEmpty(); ++i) {
            trayWindow = trayPanel();
            if (trayWindow.isEmpty())
                QTest::qWait(100);
        }
        if (trayWindow.isEmpty())
            return QStringLiteral("trayer did not come up: ") + QString::fromLocal8Bit(m_trayer.readAllStandardError());
        return {};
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
        if (!m_screenshots.isEmpty() && !tool("import").isEmpty())
            x("import", {"-window", "root", m_screenshots + QLatin1Char('/') + name + QStringLiteral(".png")});
    }

private slots:
    void initTestCase()
    {
        for (const char *needed : {"Xvfb", "openbox", "trayer", "xdotool", "xprop", "xmessage"}) {
            if (tool(needed).isEmpty())
                QSKIP(qPrintable(
                    QStringLiteral("%1 is not installed (scripts/deps.sh installs it)").arg(QLatin1String(needed))));
        }
        m_screenshots = qEnvironmentVariable("QUILLOVANE_SCREENSHOTS");

        // The server writes its display number to standard output once it listens.
        m_xvfb.start(tool("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        if (!m_xvfb.waitForStarted(10000))
            QSKIP("Xvfb could not start");
        QString display;
        for (int i = 0; i < 100 && display.isEmpty(); ++i) {
            m_xvfb.waitForReadyRead(100);
            display = QString::fromLatin1(m_xvfb.readAllStandardOutput()).trimmed();
        }
        if (display.isEmpty())
            QSKIP(qPrintable(QStringLiteral("Xvfb did not come up: ")
                             + QString::fromLocal8Bit(m_xvfb.readAllStandardError())));

        for (const char *folder : {"runtime", "data", "config", "cache"})
            QVERIFY(QDir().mkpath(m_home.filePath(QLatin1String(folder))));
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display);
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // No session bus: the tray item docks through XEmbed, and nothing reaches
        // the desktop this test runs on.
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     QStringLiteral("unix:path=") + m_home.filePath(QStringLiteral("no-bus")));

        // Windows get their frames, placement, stacking and focus from a window
        // manager, as on a person's desktop.
        m_windowManager.setProcessEnvironment(m_env);
        m_windowManager.start(tool("openbox"), {"--sm-disable"});
        if (!m_windowManager.waitForStarted(10000))
            QSKIP("openbox could not start");
        QTRY_VERIFY2_WITH_TIMEOUT(x("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains(QLatin1String("window id")),
                                  qPrintable(QString::fromLocal8Bit(m_windowManager.readAllStandardError())), 10000);

        const QString noTray = startTray();
        if (!noTray.isEmpty())
            QSKIP(qPrintable(noTray));
    }

    void cleanupTestCase()
    {
        for (QProcess *process : {&m_trayer, &m_windowManager, &m_xvfb}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
            }
        }
    }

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
        QTRY_VERIFY2_WITH_TIMEOUT(printed("StatusBarController: Status item ready, visible: true"), output.constData(),
                                  30000);
        screenshot(QStringLiteral("main-window"));

        clickTray();
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindows(QStringLiteral("^Quick note$")).isEmpty(), 10000);

        x("xdotool", {"type", "--delay", "15", "hello from the tray"});
        screenshot(QStringLiteral("tray-popup"));
        x("xdotool", {"key", "ctrl+Return"});
        QTRY_VERIFY2_WITH_TIMEOUT(
            printed(
                "Created note via ChattingInputViewModel: hello from the tray in category: All Notes, isEvent: false"),
            output.constData(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(QStringLiteral("^Quick note$")).isEmpty(), 10000);

        // Another window covers the main one; a second launch brings it back up
        // and leaves at once.
        const QString mainWindow = visibleWindows(QStringLiteral("Quillovane$")).value(0);
        QProcess cover;
        cover.setProcessEnvironment(m_env);
        cover.start(tool("xmessage"), {"-geometry", "1280x800+0+0", "cover"});
        QString coverWindow;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(coverWindow = x("xdotool", {"search", "--onlyvisible", "--classname", "xmessage"}).section('\n', 0, 0))
                 .isEmpty(),
            10000);
        QTRY_VERIFY(stackPosition(mainWindow) > stackPosition(coverWindow));
        QProcess second;
        second.setProcessEnvironment(m_env);
        second.start(QStringLiteral(QUILLOVANE_BINARY), {});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!second.readAllStandardOutput().contains("Store:"));
        QTRY_VERIFY_WITH_TIMEOUT(stackPosition(mainWindow) < stackPosition(coverWindow), 10000);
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
        m_trayer.terminate();
        if (!m_trayer.waitForFinished(5000))
            m_trayer.kill();
        QTRY_VERIFY_WITH_TIMEOUT(trayPanel().isEmpty(), 10000);

        QProcess app;
        QVERIFY(startApplication(app));
        QByteArray output;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (output += app.readAllStandardOutput()).contains("StatusBarController: Status item ready"),
            output.constData(), 15000);

        const QString noTray = startTray();
        QVERIFY2(noTray.isEmpty(), qPrintable(noTray));
        // Docking takes a moment after the panel shows: click until the popup opens.
        QElapsedTimer waited;
        waited.start();
        while (visibleWindows(QStringLiteral("^Quick note$")).isEmpty() && waited.elapsed() < 10000) {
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
        QTRY_VERIFY(panelWindows().contains(window));

        x("xdotool", {"windowactivate", "--sync", window});
        x("xdotool", {"key", "alt+F4"});
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(QStringLiteral("Quillovane$")).isEmpty(), 10000);
        if (hidePanelIcon) {
            QTRY_VERIFY2(!panelWindows().contains(window), qPrintable(x("xprop", {"-root", "_NET_CLIENT_LIST"})));
        } else {
            QTRY_VERIFY(x("xprop", {"-id", window, "_NET_WM_STATE"}).contains(QLatin1String("_NET_WM_STATE_HIDDEN")));
            QVERIFY(panelWindows().contains(window));
        }

        // A second launch brings the same window back, listed as any window.
        QProcess second;
        second.setProcessEnvironment(m_env);
        second.start(QStringLiteral(QUILLOVANE_BINARY), {});
        QVERIFY(second.waitForFinished(30000));
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(QStringLiteral("Quillovane$")).contains(window), 10000);
        QTRY_VERIFY(panelWindows().contains(window));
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
