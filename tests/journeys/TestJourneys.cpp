#include "DesktopSession.h"
#include "Journey.h"
#include "VoiceJourney.h"

#include "app/GuiStallMeter.h"

#include "model/Store.h"
#include "notes/previewhelper/LinkPreviewText.h"
#include "ProviderReplies.h"
#include "TestHttpServer.h"
#include "TinyModelGenerator.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// The real application on a desktop of the test's own, used as a person uses it:
// keys and clicks through the X server, widgets found by their accessible names.
// Each journey starts on a fresh home and data folder, ends with a screenshot,
// and leaves its screenshots and the application's console in the output folder.
class TestJourneys : public QObject
{
    Q_OBJECT

    DesktopSession m_desktop;
    Journey m_journey{m_desktop};
    QString m_skipReason;

    QString storePath() const { return m_journey.storePath(); }
    std::unique_ptr<Store> openStore() const { return m_journey.openStore(); }
    void shoot(const QString &name) const { m_journey.shoot(name); }
    // Where a run's console is kept: the output folder, by journey and run.
    QString logPath(const QString &run) const { return m_journey.outputFile(run, QStringLiteral(".log")); }
    bool launch(AppRun &app) const { return m_journey.launch(app); }

    bool openTrayPopup() const { return m_journey.openTrayPopup(); }

    // What SQLite itself says of the store file.
    QString integrityCheck() const
    {
        const QString connection = QStringLiteral("integrity-%1").arg(QRandomGenerator::global()->generate());
        QString result;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(storePath());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next())
                    result = query.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(connection);
        return result;
    }

    // Where a checklist bubble's first circle is: the bubble is the saturated
    // green block in the row, its first circle at a fixed inset from its corner.
    std::optional<QPoint> firstCheckCircle(const QRect &row) const
    {
        const QString path = m_journey.output() + QStringLiteral("/probe.png");
        m_desktop.screenshot(path);
        const QImage screen(path);
        QFile::remove(path);
        auto green = [&screen](int x, int y) {
            const QColor c = screen.pixelColor(x, y);
            return c.green() > c.red() + 40 && c.green() > c.blue() + 40;
        };
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left(); x <= row.right(); ++x) {
                if (!green(x, y))
                    continue;
                // The top edge is rounded: the bubble's left side shows lower down.
                const int middle = y + 20;
                int left = x;
                while (left > row.left() && green(left - 1, middle))
                    --left;
                return QPoint(left + 24, middle);
            }
        }
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_journey.prepareOutput(QStringLiteral("TestJourneys")));
        m_skipReason = m_desktop.start();
        if (!m_skipReason.isEmpty())
            QSKIP(qPrintable(m_skipReason));
    }

    void cleanupTestCase() { m_desktop.stop(); }

    // A failing journey leaves the screen as it was when it failed.
    void cleanup()
    {
        if (QTest::currentTestFailed() && m_skipReason.isEmpty())
            shoot(QStringLiteral("failed"));
    }

    void init() { QVERIFY(m_journey.freshHome()); }

    void firstLaunch()
    {
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        QVERIFY2(launch(app), app.output().constData());
        QVERIFY2(app.waitForOutput("TrayIcon: Tray item ready, visible: true"), app.output().constData());
        shoot(QStringLiteral("window"));
        QVERIFY(app.terminate());
        QCOMPARE(app.output().count("Store: "), 1);

        auto store = openStore();
        QVERIFY(store);
        const auto settings = store->fetchSettings();
        QVERIFY(settings.has_value());
        QCOMPARE(settings->size(), 1);
        const SystemSetting &seeded = settings->first();
        QCOMPARE(seeded.themeRawValue, QStringLiteral("system"));
        QCOMPARE(seeded.hideDockIcon, false);
        QCOMPARE(seeded.voiceTriggerKeyRawValue, QStringLiteral("rightCommand"));
        QCOMPARE(seeded.voiceActivationModeRawValue, QStringLiteral("pressHold"));
    }

    // The stall verdict holds only if a run that showed its window is sure to have
    // told a figure: one that told none, here because it was not asked to, fails
    // its journey even when it is killed rather than left to quit.
    void aRunThatShowedItsWindowAndToldNoStallFails()
    {
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        QProcessEnvironment env = app.process().processEnvironment();
        env.insert(QLatin1String(GuiStallMeter::reportVariable), QStringLiteral("0"));
        app.process().setProcessEnvironment(env);
        QVERIFY2(launch(app), app.output().constData());
        QEXPECT_FAIL("", "the run showed its window and told no stall figure", Continue);
        app.kill();
    }

    // Open, the tray's panel is on the accessibility bus: each of its controls
    // by its name, where it stands inside the panel on the screen. Its "Quit",
    // found there, ends the application.
    void trayPopupIsOnTheAccessibilityBus()
    {
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        QVERIFY2(launch(app), app.output().constData());
        QVERIFY2(app.waitForOutput("TrayIcon: Tray item ready, visible: true"), app.output().constData());
        QVERIFY(openTrayPopup());
        const auto popup = m_desktop.windowGeometry(QStringLiteral("^Quick note$"));
        QVERIFY(popup);
        const QString shown = m_desktop.dumpAccessibles();
        QFile kept(m_journey.outputFile(QStringLiteral("accessibles"), QStringLiteral(".txt")));
        if (kept.open(QIODevice::WriteOnly))
            kept.write(shown.toUtf8());
        shoot(QStringLiteral("popup"));
        const auto inPopup = [&](const QString &name) -> std::optional<QRect> {
            for (const QRect &where : m_desktop.findAll(name)) {
                if (popup->contains(where.center()))
                    return where;
            }
            return std::nullopt;
        };
        for (const char *name : {"Quick note", "Type a note...", "Category", "Event", "Send", "Open Quillovane", "Quit"})
            QVERIFY2(inPopup(QString::fromUtf8(name)), qPrintable(QString::fromUtf8(name) + QLatin1Char('\n') + shown));
        m_desktop.clickAt(inPopup(QStringLiteral("Quit"))->center());
        QVERIFY(app.waitForExit());
        QCOMPARE(app.process().exitCode(), 0);
    }

    void typedNoteSurvivesARestart()
    {
        {
            AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
            QVERIFY2(launch(app), app.output().constData());
            QVERIFY(m_desktop.click(QStringLiteral("Message")));
            m_desktop.type(QStringLiteral("buy oat milk"));
            m_desktop.key(QStringLiteral("Return"));
            QVERIFY2(m_desktop.waitUntilShown(QStringLiteral("buy oat milk")), qPrintable(m_desktop.dumpAccessibles()));
            shoot(QStringLiteral("sent"));

            QVERIFY(openTrayPopup());
            // "Quit" is the popup's last row.
            const auto popup = m_desktop.windowGeometry(QStringLiteral("^Quick note$"));
            QVERIFY(popup);
            m_desktop.clickAt(QPoint(popup->left() + 60, popup->bottom() - 17));
            QVERIFY(app.waitForExit());
            QCOMPARE(app.process().exitCode(), 0);
        }
        AppRun again(m_desktop, m_journey.home(), logPath(QStringLiteral("again")));
        QVERIFY2(launch(again), again.output().constData());
        shoot(QStringLiteral("relaunched"));
        QVERIFY(again.terminate());

        auto store = openStore();
        QVERIFY(store);
        const auto notes = store->fetchNotes();
        QVERIFY(notes.has_value());
        QCOMPARE(notes->size(), 1);
        QCOMPARE(notes->first().content, QStringLiteral("buy oat milk"));
        QVERIFY(!notes->first().categoryId.has_value());
    }

    void categoryWithAChecklistSurvivesARestart()
    {
        {
            AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
            QVERIFY2(launch(app), app.output().constData());
            QVERIFY2(m_desktop.click(QStringLiteral("New Category")), qPrintable(m_desktop.dumpAccessibles()));
            QVERIFY(m_desktop.focusWindow(QStringLiteral("^New Category$")));
            QVERIFY2(m_desktop.click(QStringLiteral("Category Name"), QStringLiteral("text")),
                     qPrintable(m_desktop.dumpAccessibles()));
            m_desktop.type(QStringLiteral("Groceries"));
            QVERIFY(m_desktop.click(QStringLiteral("Pin to Top")));
            shoot(QStringLiteral("sheet"));
            QVERIFY(m_desktop.click(QStringLiteral("Add")));
            QTRY_VERIFY_WITH_TIMEOUT(m_desktop.visibleWindows(QStringLiteral("^New Category$")).isEmpty(), 10000);

            QVERIFY2(m_desktop.click(QStringLiteral("Groceries")), qPrintable(m_desktop.dumpAccessibles()));
            QVERIFY(m_desktop.click(QStringLiteral("Event")));
            QVERIFY(m_desktop.click(QStringLiteral("Message")));
            m_desktop.type(QStringLiteral("eggs"));
            m_desktop.key(QStringLiteral("shift+Return"));
            m_desktop.type(QStringLiteral("flour"));
            m_desktop.key(QStringLiteral("Return"));
            QVERIFY2(m_desktop.waitUntilShown(QStringLiteral("eggs (open)")), qPrintable(m_desktop.dumpAccessibles()));
            const auto row = m_desktop.findContaining(QStringLiteral("eggs (open)"));
            QVERIFY(row);
            const auto circle = firstCheckCircle(*row);
            QVERIFY(circle);
            m_desktop.clickAt(*circle);
            QVERIFY2(m_desktop.waitUntilShown(QStringLiteral("eggs (done)")), qPrintable(m_desktop.dumpAccessibles()));
            shoot(QStringLiteral("checklist"));
            QVERIFY(app.terminate());
        }
        AppRun again(m_desktop, m_journey.home(), logPath(QStringLiteral("again")));
        QVERIFY2(launch(again), again.output().constData());
        QVERIFY2(m_desktop.find(QStringLiteral("Groceries")).has_value(), qPrintable(m_desktop.dumpAccessibles()));
        shoot(QStringLiteral("relaunched"));
        QVERIFY(again.terminate());

        auto store = openStore();
        QVERIFY(store);
        const auto categories = store->fetchCategories();
        QVERIFY(categories.has_value());
        QCOMPARE(categories->size(), 1);
        QCOMPARE(categories->first().name, QStringLiteral("Groceries"));
        QCOMPARE(categories->first().stickToTop, std::optional<bool>(true));
        const auto notes = store->fetchNotes();
        QVERIFY(notes.has_value());
        QCOMPARE(notes->size(), 1);
        QVERIFY(notes->first().type == std::optional<Note::NoteType>(Note::NoteType::event));
        QCOMPARE(notes->first().categoryId, std::optional<QUuid>(categories->first().id));
        QVERIFY2(notes->first().content.contains(QStringLiteral("[x] eggs")), qPrintable(notes->first().content));
        QVERIFY2(notes->first().content.contains(QStringLiteral("[ ] flour")), qPrintable(notes->first().content));
    }

    void askAIAndRestartTheChat()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply("/api/chat", CannedReply::json(ProviderReplies::ollamaChatReply(QStringLiteral("A pen."))));
        // The service is there before the application starts, as one saved in an earlier session.
        QVERIFY(m_journey.seedOllamaService(server.baseUrl()));
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        QVERIFY2(launch(app), app.output().constData());
        QVERIFY2(m_desktop.click(QStringLiteral("Ask AI")), qPrintable(m_desktop.dumpAccessibles()));
        QVERIFY(m_desktop.click(QStringLiteral("Message")));
        m_desktop.type(QStringLiteral("what is a quill"));
        m_desktop.key(QStringLiteral("Return"));
        QVERIFY(server.waitForRequests(1, 20000));
        QCOMPARE(server.lastRequest().path, QByteArray("/api/chat"));
        QVERIFY(server.lastRequest().body.contains("what is a quill"));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.find(QStringLiteral("A pen.")).has_value(), 20000);
        shoot(QStringLiteral("reply"));

        QVERIFY(m_desktop.click(QStringLiteral("Restart chat")));
        QVERIFY2(m_desktop.click(QStringLiteral("Restart"), QStringLiteral("push button")),
                 qPrintable(m_desktop.dumpAccessibles()));
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.find(QStringLiteral("A pen.")).has_value(), 10000);
        shoot(QStringLiteral("restarted"));
        QVERIFY(app.terminate());

        auto store = openStore();
        QVERIFY(store);
        const auto messages = store->fetchMessages();
        QVERIFY(messages.has_value());
        QVERIFY(messages->isEmpty());
    }

    // Link notes to pages made to hurt: a tree deep enough to overflow a recursive
    // free, and a title of one letter under 50,000 combining marks. The cards
    // arrive, the window keeps answering through them and through resizes, and
    // the application quits cleanly afterwards.
    void hostileLinkPagesLeaveTheWindowWhole()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply(
            "/deep", CannedReply::text("<title>Deep page</title>" + QByteArray("<span>").repeated(280000), "text/html"));
        const QString marks(50000, QChar(0x0301));
        server.setReply(
            "/marks",
            CannedReply::text(("<title>Marked page" + marks + "</title>").toUtf8(), "text/html; charset=utf-8"));
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        QVERIFY2(launch(app), app.output().constData());
        QVERIFY(m_desktop.click(QStringLiteral("Message")));
        QTest::qWait(1000); // the first paints settle before the figure is read
        const double before = app.longestStallMs().value_or(0);

        for (const char *path : {"/deep", "/marks"}) {
            m_desktop.type(server.url(QLatin1String(path)).toString());
            m_desktop.key(QStringLiteral("Return"));
        }
        QVERIFY2(m_desktop.waitUntilShown(QStringLiteral("Deep page")), qPrintable(m_desktop.dumpAccessibles()));
        QVERIFY2(m_desktop.waitUntilShown(QStringLiteral("Marked page")), qPrintable(m_desktop.dumpAccessibles()));
        shoot(QStringLiteral("cards"));
        const auto window = m_desktop.visibleWindows(QStringLiteral("Quillovane$"));
        QVERIFY(!window.isEmpty());
        for (const QString &size : {QStringLiteral("700 600"), QStringLiteral("1000 800"), QStringLiteral("640 700"),
                                    QStringLiteral("900 750")}) {
            const QStringList wh = size.split(QLatin1Char(' '));
            m_desktop.run(QStringLiteral("xdotool"), {"windowsize", window.first(), wh.at(0), wh.at(1)});
            QTest::qWait(300);
        }
        shoot(QStringLiteral("resized"));
        const double after = app.longestStallMs().value_or(0);
        qInfo("longest GUI-thread stall: %.1f ms before the cards, %.1f ms after them and four resizes", before, after);
        QCOMPARE(app.process().state(), QProcess::Running);
        QVERIFY(app.terminate());

        auto store = openStore();
        QVERIFY(store);
        const auto notes = store->fetchNotes();
        QVERIFY(notes.has_value());
        QStringList titles;
        for (const Note &note : *notes)
            titles << note.linkTitle.value_or(QString());
        titles.sort();
        QCOMPARE(titles,
                 QStringList({QStringLiteral("Deep page"),
                              QStringLiteral("Marked page") + marks.left(LinkPreviewText::maxCombiningRun)}));
    }

    void killedWhileSendingLosesNoShownNote()
    {
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        QVERIFY2(launch(app), app.output().constData());
        QVERIFY(m_desktop.click(QStringLiteral("Message")));
        for (int i = 0; i < 8; ++i) {
            m_desktop.type(QStringLiteral("note %1").arg(i));
            m_desktop.key(QStringLiteral("Return"));
        }
        // Killed the moment the last note shows: what the timeline showed must be stored.
        QVERIFY2(m_desktop.waitUntilShown(QStringLiteral("note 7")), qPrintable(m_desktop.dumpAccessibles()));
        ::kill(static_cast<pid_t>(app.process().processId()), SIGKILL);
        QVERIFY(app.waitForExit());
        QStringList shown;
        for (int i = 0; i < 8; ++i)
            shown << QStringLiteral("note %1").arg(i);

        QCOMPARE(integrityCheck(), QStringLiteral("ok"));
        AppRun again(m_desktop, m_journey.home(), logPath(QStringLiteral("again")));
        QVERIFY2(launch(again), again.output().constData());
        shoot(QStringLiteral("after-kill"));
        QVERIFY(again.terminate());

        auto store = openStore();
        QVERIFY(store);
        const auto notes = store->fetchNotes();
        QVERIFY(notes.has_value());
        QStringList stored;
        for (const Note &note : *notes)
            stored << note.content;
        for (const QString &content : std::as_const(shown))
            QVERIFY2(stored.contains(content), qPrintable(stored.join(QLatin1Char('|'))));
    }

    // Dictation with the trigger key: into the composer while the window has the
    // keyboard, as a note of its own while another window has it, leaving the
    // draft in the composer alone.
    void voiceNotesFromTheTriggerKey()
    {
        const QString noSound = m_desktop.startSound();
        if (!noSound.isEmpty())
            QSKIP(qPrintable(noSound));
        QVERIFY(VoiceJourney::placeSpeechModel(m_journey));
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        QVERIFY2(launch(app), app.output().constData());
        QVERIFY(m_desktop.click(QStringLiteral("Message")));

        QVERIFY2(VoiceJourney::dictate(m_desktop, QStringLiteral("quill")), qPrintable(m_desktop.dumpAccessibles()));
        // The word lands in the composer; Return sends it as the user's note.
        QElapsedTimer waited;
        waited.start();
        bool sent = false;
        while (!sent && waited.elapsed() < 30000) {
            QTest::qWait(500);
            shoot(QStringLiteral("dictated"));
            m_desktop.key(QStringLiteral("Return"));
            sent = m_desktop.findContaining(QString::fromLatin1(TinyModelGenerator::spokenWord)).has_value();
        }
        QVERIFY2(sent, app.output().constData());

        // A draft stays in the composer while another window has the keyboard.
        QVERIFY(m_desktop.click(QStringLiteral("Message")));
        m_desktop.type(QStringLiteral("draft kept"));
        QVERIFY(m_desktop.focusWindow(QStringLiteral("^panel$")));
        QVERIFY2(VoiceJourney::dictate(m_desktop, QStringLiteral("quill")), qPrintable(m_desktop.dumpAccessibles()));
        QElapsedTimer second;
        second.start();
        auto quillNotes = [this] { return VoiceJourney::spokenNotes(m_journey); };
        // One transcription: well under a second alone, up to twenty beside a
        // spinning process on every core.
        while (quillNotes() < 2 && second.elapsed() < 60000)
            QTest::qWait(500);
        shoot(QStringLiteral("unfocused"));
        QCOMPARE(quillNotes(), 2);

        // Back in the window, the draft is still there to send.
        QVERIFY(m_desktop.click(QStringLiteral("Message")));
        m_desktop.key(QStringLiteral("Return"));
        QVERIFY2(m_desktop.waitUntilShown(QStringLiteral("draft kept")), qPrintable(m_desktop.dumpAccessibles()));
        shoot(QStringLiteral("draft"));
        QVERIFY(app.terminate());
    }

    // The timeline with the keyboard alone: from the composer back into the
    // list, two pages up, a note's menu with the Menu key and its edit sheet,
    // then another note's deletion answered first with Escape, then confirmed.
    void walkTheTimelineByKeyboard()
    {
        const int count = 90;
        {
            auto store = openStore();
            QVERIFY(store);
            const QDateTime start = QDateTime::currentDateTime().addDays(-3);
            const auto written = store->write([&](StoreTransaction &tx) {
                for (int i = 0; i < count; ++i)
                    tx.insert(Note(QStringLiteral("walk note %1").arg(i), start.addSecs(i * 2400)));
            });
            QVERIFY(written.has_value());
        }
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        QVERIFY2(launch(app), app.output().constData());
        const QString newest = QStringLiteral("walk note %1").arg(count - 1);
        QVERIFY2(m_desktop.waitUntilShown(newest), qPrintable(m_desktop.dumpAccessibles()));
        // The lowest note on screen before paging.
        int lowestShown = count;
        for (int i = count - 1; i >= 0 && m_desktop.findContaining(QStringLiteral("walk note %1,").arg(i)); --i)
            lowestShown = i;

        // The composer has the keyboard; back past its Event switch and its
        // emoji and attach buttons is the list.
        for (int i = 0; i < 4; ++i)
            m_desktop.key(QStringLiteral("shift+Tab"));
        m_desktop.key(QStringLiteral("Prior"));
        m_desktop.key(QStringLiteral("Prior"));
        // Two pages up: the newest note is gone and older ones show.
        const auto olderShown = [&] {
            for (int i = lowestShown - 1; i >= 0; --i) {
                if (m_desktop.findContaining(QStringLiteral("walk note %1,").arg(i)))
                    return !m_desktop.findContaining(newest + QLatin1Char(','));
            }
            return false;
        };
        QElapsedTimer paging;
        paging.start();
        while (!olderShown() && paging.elapsed() < 10000)
            QTest::qWait(200);
        shoot(QStringLiteral("paged"));
        QVERIFY2(olderShown(), qPrintable(m_desktop.dumpAccessibles()));

        // The menu of the current note: Switch to Event, Select, Copy, Edit, ...
        m_desktop.key(QStringLiteral("Menu"));
        QTest::qWait(300);
        shoot(QStringLiteral("menu"));
        for (int i = 0; i < 4; ++i)
            m_desktop.key(QStringLiteral("Down"));
        m_desktop.key(QStringLiteral("Return"));
        QVERIFY(m_desktop.focusWindow(QStringLiteral("^Edit Message$")));
        m_desktop.key(QStringLiteral("ctrl+a"));
        m_desktop.type(QStringLiteral("walked and edited"));
        // From the text to Cancel, then Save.
        m_desktop.key(QStringLiteral("Tab"));
        m_desktop.key(QStringLiteral("Tab"));
        m_desktop.key(QStringLiteral("space"));
        QVERIFY2(m_desktop.waitUntilShown(QStringLiteral("walked and edited")), qPrintable(m_desktop.dumpAccessibles()));
        shoot(QStringLiteral("edited"));

        // The note above it; its menu's last entry is Delete.
        const auto deleteFromMenu = [this] {
            m_desktop.key(QStringLiteral("Menu"));
            QTest::qWait(300);
            m_desktop.key(QStringLiteral("Up"));
            m_desktop.key(QStringLiteral("Return"));
            return !m_desktop.visibleWindows(QStringLiteral("^Delete Message\\?$")).isEmpty()
                || m_desktop.focusWindow(QStringLiteral("^Delete Message\\?$"));
        };
        QVERIFY(m_desktop.waitUntilActive(QStringLiteral("Quillovane"), true));
        m_desktop.key(QStringLiteral("Up"));
        QVERIFY2(deleteFromMenu(), qPrintable(m_desktop.dumpAccessibles()));
        shoot(QStringLiteral("confirmation"));
        m_desktop.key(QStringLiteral("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.visibleWindows(QStringLiteral("^Delete Message\\?$")).isEmpty(), 10000);
        {
            auto store = openStore();
            QVERIFY(store);
            const auto notes = store->fetchNotes();
            QVERIFY(notes.has_value());
            QCOMPARE(notes->size(), count);
        }
        QVERIFY(m_desktop.waitUntilActive(QStringLiteral("Quillovane"), true));
        QVERIFY2(deleteFromMenu(), qPrintable(m_desktop.dumpAccessibles()));
        QVERIFY2(m_desktop.click(QStringLiteral("Delete"), QStringLiteral("push button")),
                 qPrintable(m_desktop.dumpAccessibles()));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.visibleWindows(QStringLiteral("^Delete Message\\?$")).isEmpty(), 10000);
        shoot(QStringLiteral("deleted"));
        QVERIFY(app.terminate());

        auto store = openStore();
        QVERIFY(store);
        const auto notes = store->fetchNotes();
        QVERIFY(notes.has_value());
        QCOMPARE(notes->size(), count - 1);
        QStringList contents;
        for (const Note &note : *notes)
            contents << note.content;
        QCOMPARE(contents.count(QStringLiteral("walked and edited")), 1);
        QVERIFY(contents.contains(newest));
    }

    // The search's picture grid as it shows pictures of every shape, the way
    // the composer keeps them (a full picture and a preview, both JPEG) and the
    // way older notes keep them (inline): every cell one square, each picture
    // cut to its own and none reaching into another, in either theme. The wide
    // banner is the oldest, alone on the last row: painted past its cell, it
    // would show across the empty grid to its right.
    void searchPictureGridCellsAreSquares_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    void searchPictureGridCellsAreSquares()
    {
        QFETCH(QString, theme);
        struct Shape {
            const char *name;
            QSize size;
            QColor left;
            QColor right; // the picture's right half
            bool inlined;
        };
        const QColor orange(0xF0, 0x80, 0x10);
        const QColor purple(0x70, 0x20, 0xB0);
        const Shape shapes[] = {
            {"grid banner", {1600, 400}, orange, purple, false},
            {"grid square", {300, 300}, QColor(0x20, 0x60, 0xE0), QColor(0x20, 0x60, 0xE0), false},
            {"grid tall", {200, 1200}, QColor(0x30, 0xA0, 0x30), QColor(0x30, 0xA0, 0x30), false},
            {"grid strip", {2400, 60}, QColor(0xD0, 0x20, 0x20), QColor(0xD0, 0x20, 0x20), false},
            {"grid inline banner", {1200, 300}, QColor(0x10, 0xB0, 0xB0), QColor(0x10, 0xB0, 0xB0), true},
            {"grid small", {40, 30}, QColor(0xC0, 0xC0, 0x10), QColor(0xC0, 0xC0, 0x10), false},
        };
        const auto jpeg = [](const QImage &image) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPG", 90);
            return bytes;
        };
        {
            auto store = openStore();
            QVERIFY(store);
            const QString files = m_journey.home() + QStringLiteral("/data/Quillovane/files");
            const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
            QList<Note> notes;
            for (int i = 0; i < int(std::size(shapes)); ++i) {
                const Shape &shape = shapes[i];
                QImage image(shape.size, QImage::Format_RGB32);
                image.fill(shape.left);
                QPainter(&image).fillRect(QRect(shape.size.width() / 2, 0, shape.size.width(), shape.size.height()),
                                          shape.right);
                const QImage preview = image.scaled(QSize(600, 600), Qt::KeepAspectRatio, Qt::SmoothTransformation);
                Note note(QString::fromUtf8(shape.name), start.addSecs(60 * i), std::nullopt, std::nullopt,
                          std::nullopt, Note::NoteType::image);
                if (shape.inlined) {
                    note.imageDataArray = QList<QByteArray>{jpeg(image)};
                    note.imagePreviewDataArray = QList<QByteArray>{jpeg(preview)};
                } else {
                    const QString folder = QStringLiteral("notes/%1").arg(i);
                    QVERIFY(QDir().mkpath(files + QLatin1Char('/') + folder));
                    for (const auto &[file, picture] : {std::pair{QStringLiteral("/full.jpg"), image},
                                                        std::pair{QStringLiteral("/preview.jpg"), preview}}) {
                        QFile out(files + QLatin1Char('/') + folder + file);
                        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(jpeg(picture)) > 0);
                    }
                    note.attachments = {NoteAttachment(
                        NoteAttachment::Kind::image, QStringLiteral("picture.jpg"), QStringLiteral("image/jpeg"), 1000,
                        folder + QStringLiteral("/full.jpg"), folder + QStringLiteral("/preview.jpg"), note.id)};
                }
                notes.append(note);
            }
            // A picture that does not decode loses its cell; the others keep theirs.
            Note broken(QStringLiteral("grid broken"), start.addSecs(-60), std::nullopt, std::nullopt, std::nullopt,
                        Note::NoteType::image);
            QVERIFY(QDir().mkpath(files + QStringLiteral("/notes/broken")));
            QFile garbage(files + QStringLiteral("/notes/broken/full.jpg"));
            QVERIFY(garbage.open(QIODevice::WriteOnly) && garbage.write("not a picture") > 0);
            garbage.close();
            broken.attachments = {NoteAttachment(NoteAttachment::Kind::image, QStringLiteral("broken.jpg"),
                                                 QStringLiteral("image/jpeg"), 13,
                                                 QStringLiteral("notes/broken/full.jpg"), std::nullopt, broken.id)};
            notes.append(broken);
            SystemSetting settings;
            settings.themeRawValue = theme;
            const auto written = store->write([&](StoreTransaction &tx) {
                tx.insert(settings);
                for (const Note &note : std::as_const(notes))
                    tx.insert(note);
            });
            QVERIFY(written.has_value());
        }
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        QVERIFY2(launch(app), app.output().constData());
        QVERIFY2(m_desktop.click(QStringLiteral("Search")), qPrintable(m_desktop.dumpAccessibles()));
        QVERIFY(m_desktop.focusWindow(QStringLiteral("^Search Notes$")));
        QVERIFY2(m_desktop.click(QStringLiteral("Image")), qPrintable(m_desktop.dumpAccessibles()));
        QList<QRect> cells;
        for (const Shape &shape : shapes) {
            QVERIFY2(m_desktop.waitUntilShown(QString::fromUtf8(shape.name)), qPrintable(m_desktop.dumpAccessibles()));
            const auto cell = m_desktop.find(QString::fromUtf8(shape.name));
            QVERIFY(cell);
            cells.append(*cell);
        }
        const auto grid = m_desktop.find(QStringLiteral("Images"));
        QVERIFY2(grid, qPrintable(m_desktop.dumpAccessibles()));
        // The pointer off the grid, so that no cell is lit.
        m_desktop.run(QStringLiteral("xdotool"), {"mousemove", "0", "0"});
        // Of the picture: near one of its halves' colours, or a mix of the two
        // where they meet (JPEG blurs the seam).
        const auto ofPicture = [](const QColor &painted, const Shape &shape) {
            for (int step = 0; step <= 10; ++step) {
                const auto mix = [step](int a, int b) { return (a * (10 - step) + b * step) / 10; };
                if (qAbs(painted.red() - mix(shape.left.red(), shape.right.red()))
                        + qAbs(painted.green() - mix(shape.left.green(), shape.right.green()))
                        + qAbs(painted.blue() - mix(shape.left.blue(), shape.right.blue()))
                    < 60)
                    return true;
            }
            return false;
        };
        // What the screen shows against what it should: every cell one square,
        // filled with its own picture, which shows nowhere else.
        const auto faults = [&] {
            QStringList found;
            const QImage screen = m_desktop.grab(*grid);
            if (screen.isNull())
                return QStringList{QStringLiteral("the screen could not be read")};
            for (int i = 0; i < int(std::size(shapes)); ++i) {
                const QString name = QString::fromUtf8(shapes[i].name);
                const QRect cell = cells.at(i);
                if (cell.size() != QSize(110, 110))
                    found << QStringLiteral("%1: a cell of %2x%3").arg(name).arg(cell.width()).arg(cell.height());
                int ownInside = 0;
                int otherInside = 0;
                int ownOutside = 0;
                for (int y = 0; y < screen.height(); ++y) {
                    for (int x = 0; x < screen.width(); ++x) {
                        const QPoint at = grid->topLeft() + QPoint(x, y);
                        const bool own = ofPicture(screen.pixelColor(x, y), shapes[i]);
                        if (cell.adjusted(1, 1, -1, -1).contains(at))
                            ++(own ? ownInside : otherInside);
                        else if (!cell.contains(at) && own)
                            ++ownOutside;
                    }
                }
                if (otherInside > 0 || ownOutside > 0)
                    found << QStringLiteral(
                                 "%1 at %2,%3: %4 pixels of it inside its cell, %5 not of it; %6 of it outside")
                                 .arg(name)
                                 .arg(cell.x())
                                 .arg(cell.y())
                                 .arg(ownInside)
                                 .arg(otherInside)
                                 .arg(ownOutside);
            }
            return found;
        };
        // Until the pictures have come in from their decodes.
        QElapsedTimer waited;
        waited.start();
        QStringList seen = faults();
        while (!seen.isEmpty() && waited.elapsed() < 30000) {
            QTest::qWait(200);
            seen = faults();
        }
        shoot(QStringLiteral("grid"));
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
        QVERIFY2(!m_desktop.find(QStringLiteral("grid broken")), qPrintable(m_desktop.dumpAccessibles()));
        QVERIFY(app.terminate());
    }

    // The window put away to the tray, as its close button does, a second launch
    // brings it back and leaves without opening the store.
    void secondLaunchRaisesTheFirst()
    {
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        QVERIFY2(launch(app), app.output().constData());
        QVERIFY(m_desktop.focusWindow(QStringLiteral("Quillovane$")));
        m_desktop.key(QStringLiteral("alt+F4"));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.visibleWindows(QStringLiteral("Quillovane$")).isEmpty(), 10000);
        shoot(QStringLiteral("closed"));
        QCOMPARE(app.process().state(), QProcess::Running);

        AppRun second(m_desktop, m_journey.home(), logPath(QStringLiteral("second")));
        QVERIFY(second.launch());
        QVERIFY(second.waitForExit(30000));
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY(!second.output().contains("Store: "));
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.visibleWindows(QStringLiteral("Quillovane$")).isEmpty(), 10000);
        shoot(QStringLiteral("raised"));
        QVERIFY(app.terminate());
    }
};

QTEST_GUILESS_MAIN(TestJourneys)
#include "TestJourneys.moc"
