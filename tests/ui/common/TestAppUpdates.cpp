#include "TestHttpServer.h"
#include "UiTestEnvironment.h"

#include "app/AppUpdaterVM.h"
#include "ui/common/MessageBox.h"
#include "ui/common/UpdateAlerts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(CannedReply)

namespace {

QByteArray feed(const QList<QByteArray> &versions)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<releases>\n";
    for (const QByteArray &version : versions) {
        xml += "  <release><version>" + version
            + "</version><date>2026-03-01</date>"
              "<page>https://example.org/releases/"
            + version + "</page></release>\n";
    }
    return xml + "</releases>\n";
}

} // namespace

// The update check against a feed on the local test server, and what the user
// is told about it.
class TestAppUpdates : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TestHttpServer m_server;
    std::unique_ptr<QSettings> m_defaults;
    std::unique_ptr<AppUpdaterVM> m_updater;
    std::unique_ptr<UpdateAlerts> m_alerts;
    QList<QUrl> m_opened;

public slots:
    void openUrl(const QUrl &url) { m_opened << url; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    void init()
    {
        resetDialogSeams();
        m_opened.clear();
        m_server.clearRequests();
        m_defaults = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        m_defaults->setValue(QLatin1String(UpdateFeed::feedAddressKey), m_server.url(QStringLiteral("/feed.xml")));
        m_updater = std::make_unique<AppUpdaterVM>(m_defaults.get());
        m_updater->updaterController().setCurrentVersion(QStringLiteral("1.4.0"));
        m_alerts = std::make_unique<UpdateAlerts>(*m_updater);
    }

    void cleanup()
    {
        m_alerts.reset();
        m_updater.reset();
    }

    void aUserCheckTellsEveryOutcome_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<UpdateFeed::Outcome>("outcome");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QByteArray xml = "application/xml";
        QTest::newRow("newer") << CannedReply::text(feed({"1.3.0", "1.5.2"}), xml) << true
                               << UpdateFeed::Outcome::newerVersion
                               << QStringLiteral("A new version of Quillovane is available")
                               << QStringLiteral(
                                      "Quillovane 1.5.2 (released 2026-03-01) is available; you have 1.4.0.");
        QTest::newRow("same") << CannedReply::text(feed({"1.4.0"}), xml) << true << UpdateFeed::Outcome::upToDate
                              << QStringLiteral("You're up to date")
                              << QStringLiteral("Quillovane 1.4.0 is the newest version available.");
        QTest::newRow("older") << CannedReply::text(feed({"1.2.9", "0.9"}), xml) << true
                               << UpdateFeed::Outcome::upToDate << QStringLiteral("You're up to date")
                               << QStringLiteral("Quillovane 1.4.0 is the newest version available.");
        QTest::newRow("malformed") << CannedReply::text("<releases><release><version>", xml) << true
                                   << UpdateFeed::Outcome::malformed << QStringLiteral("Update Error")
                                   << QStringLiteral("The update information could not be read.");
        QTest::newRow("not a feed") << CannedReply::text("<html><body>hi</body></html>", "text/html") << true
                                    << UpdateFeed::Outcome::malformed << QStringLiteral("Update Error")
                                    << QStringLiteral("The update information could not be read.");
        QTest::newRow("server error") << CannedReply::text("oops", "text/plain", 500) << true
                                      << UpdateFeed::Outcome::unreachable << QStringLiteral("Update Error")
                                      << QStringLiteral("The update source could not be reached: ");
        QTest::newRow("hung up") << CannedReply::misbehave(CannedReply::Behaviour::hangUp) << true
                                 << UpdateFeed::Outcome::unreachable << QStringLiteral("Update Error")
                                 << QStringLiteral("The update source could not be reached: ");
        QTest::newRow("no source") << CannedReply() << false << UpdateFeed::Outcome::noSource
                                   << QStringLiteral("Updates are not set up")
                                   << QStringLiteral("No update source is configured for this copy of Quillovane.");
    }

    void aUserCheckTellsEveryOutcome()
    {
        QFETCH(CannedReply, reply);
        QFETCH(bool, configured);
        QFETCH(UpdateFeed::Outcome, outcome);
        QFETCH(QString, title);
        QFETCH(QString, text);
        m_server.setReply("/feed.xml", reply);
        if (!configured)
            m_defaults->setValue(QLatin1String(UpdateFeed::feedAddressKey), QString());
        MessageBox::setNextAnswer(1); // "Open Release Page" where offered

        QSignalSpy finished(m_updater.get(), &AppUpdaterVM::userCheckFinished);
        m_updater->checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(finished.first().first().value<UpdateFeed::Result>().outcome, outcome);
        QCOMPARE(MessageBox::shownCount(), 1);
        QCOMPARE(MessageBox::lastTitle(), title);
        QVERIFY2(MessageBox::lastText().startsWith(text), qPrintable(MessageBox::lastText()));
        if (outcome == UpdateFeed::Outcome::newerVersion) {
            QCOMPARE(MessageBox::lastButtons(),
                     (QStringList{QStringLiteral("Later"), QStringLiteral("Open Release Page")}));
            QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/releases/1.5.2"))});
        } else {
            QVERIFY(m_opened.isEmpty());
        }
        // Qt retries once on a connection closed without an answer.
        QCOMPARE(m_server.requests().isEmpty(), !configured);
    }

    void anUnreachableSourceIsTold()
    {
        // A port nothing listens on.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        m_defaults->setValue(QLatin1String(UpdateFeed::feedAddressKey),
                             QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(port));
        m_updater->checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(MessageBox::shownCount(), 1, 10000);
        QCOMPARE(MessageBox::lastTitle(), QStringLiteral("Update Error"));
    }

    void twoPressesWithinASecondAskOnce()
    {
        m_server.setReply("/feed.xml", CannedReply::text(feed({"1.4.0"}), "application/xml"));
        QSignalSpy busy(m_updater.get(), &AppUpdaterVM::isCheckingChanged);
        m_updater->checkForUpdates();
        QVERIFY(m_updater->isChecking());
        m_updater->checkForUpdates();
        QTRY_COMPARE(MessageBox::shownCount(), 1);
        // The flag clears on its own, and a press after that asks again.
        QTRY_VERIFY_WITH_TIMEOUT(!m_updater->isChecking(), defaultWaitMs);
        QCOMPARE(busy.size(), 2);
        QCOMPARE(m_server.requests().size(), 1);
        m_updater->checkForUpdates();
        QTRY_COMPARE(m_server.requests().size(), 2);
    }

    void theLaunchCheckTellsOnlyOfANewerVersion_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("shown");
        QTest::newRow("newer") << feed({"2.0.0"}) << 1;
        QTest::newRow("same") << feed({"1.4.0"}) << 0;
        QTest::newRow("malformed") << QByteArray("<nope") << 0;
    }

    void theLaunchCheckTellsOnlyOfANewerVersion()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, shown);
        m_server.setReply("/feed.xml", CannedReply::text(body, "application/xml"));
        MessageBox::setNextAnswer(0); // "Later"
        m_updater->checkForUpdatesInBackground();
        QVERIFY(!m_updater->isChecking());
        QVERIFY(m_server.waitForRequests(1));
        if (shown)
            QTRY_COMPARE(MessageBox::shownCount(), shown);
        else
            QTest::qWait(300);
        QCOMPARE(MessageBox::shownCount(), shown);
        QVERIFY(m_opened.isEmpty());
    }

    // The page is opened in the browser, so only a web address is offered.
    void aPageThatIsNoWebAddressIsNotOffered()
    {
        const auto result = UpdateFeed::evaluate(
            "<releases><release><version>9.0</version><page>file:///etc/passwd</page></release></releases>",
            QStringLiteral("1.0"));
        QCOMPARE(result.outcome, UpdateFeed::Outcome::newerVersion);
        QVERIFY(result.page.isEmpty());
        MessageBox::setNextAnswer(1);
        m_alerts->show(result);
        QCOMPARE(MessageBox::lastButtons(), QStringList{QStringLiteral("OK")});
        QVERIFY(m_opened.isEmpty());
    }
};

QTEST_MAIN(TestAppUpdates)
#include "TestAppUpdates.moc"
