#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "ui/settings/AboutPage.h"
#include "ui/common/BusyIndicator.h"
#include "ui/common/Theme.h"
#include "ui/settings/InfoRow.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

// The updater as the page sees it: busy for a while after each started check.
class FakeUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)

public:
    bool isChecking() const { return m_checking; }
    Q_INVOKABLE void checkForUpdates()
    {
        if (m_checking)
            return;
        ++checks;
        m_checking = true;
        emit isCheckingChanged();
        QTimer::singleShot(busyMs, this, [this] {
            m_checking = false;
            emit isCheckingChanged();
        });
    }

    int checks = 0;
    int busyMs = 200;

signals:
    void isCheckingChanged();

private:
    bool m_checking = false;
};

class TestAboutPage : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetDialogSeams(); }

    void versionText_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << "1.4"
                              << "27"
                              << "1.4.27";
        QTest::newRow("neither") << "Unknown"
                                 << "Unknown"
                                 << "Unknown.Unknown";
    }

    void versionText()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, expected);
        QCOMPARE(AboutPage::versionText(version, build), expected);
    }

    void textsAndRows()
    {
        AboutPage page(nullptr, {});
        QCOMPARE(page.title(), QStringLiteral("About"));
        FIND_CHILD(name, QLabel, &page, "productNameLabel");
        FIND_CHILD(description, QLabel, &page, "descriptionLabel");
        FIND_CHILD(version, InfoRow, &page, "versionRow");
        QCOMPARE(name->text(), QStringLiteral("Quillovane"));
        QVERIFY(description->text().startsWith(QStringLiteral("Quillovane is an AI-powered chat-style note app.")));
        QVERIFY(description->text().endsWith(QStringLiteral("process your ideas effortlessly.")));
        QVERIFY(!version->linkButton());
        QVERIFY(version->value().contains(QLatin1Char('.')));
        QStringList labels;
        for (QLabel *label : page.findChildren<QLabel *>())
            labels << label->text();
        for (const char *caption : {"Version:", "Website:", "Email:"})
            QVERIFY2(labels.contains(QString::fromUtf8(caption)), caption);
        QVERIFY(!page.findChild<QLabel *>(QStringLiteral("appIconLabel")) || !QApplication::windowIcon().isNull());
    }

    void linksOpenTheirAddresses_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("website") << "websiteButton"
                                 << "https";
        QTest::newRow("email") << "emailButton"
                               << "mailto";
    }

    void linksOpenTheirAddresses()
    {
        QFETCH(QString, button);
        QFETCH(QString, scheme);
        QList<QUrl> opened;
        AboutPage page(nullptr, [&](const QUrl &url) { opened << url; });
        auto *link = page.findChild<QPushButton *>(button);
        QVERIFY(link);
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().scheme(), scheme);
        QCOMPARE(opened.first().toString(),
                 scheme == QStringLiteral("https") ? AboutPage::websiteAddress() : AboutPage::emailAddress());
        // The link shows what it opens.
        QVERIFY(opened.first().toString().endsWith(link->text()));
    }

    // Website and Email read as links in either theme: in the link colour.
    void linksReadAsLinks_data()
    {
        QTest::addColumn<AppTheme>("theme");
        QTest::newRow("light") << AppTheme::light;
        QTest::newRow("dark") << AppTheme::dark;
    }

    void linksReadAsLinks()
    {
        QFETCH(AppTheme, theme);
        Theme::instance().setAppTheme(theme);
        AboutPage page(nullptr, {});
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (const char *name : {"websiteButton", "emailButton"}) {
            auto *link = page.findChild<QPushButton *>(QString::fromLatin1(name));
            QVERIFY2(link, name);
            QCOMPARE(link->palette().color(QPalette::ButtonText), QApplication::palette().color(QPalette::Link));
        }
    }

    void checkForUpdatesIsGuardedWhileBusy()
    {
        FakeUpdater updater;
        AboutPage page(&updater, {});
        page.show();
        FIND_CHILD(check, QPushButton, &page, "checkForUpdatesButton");
        FIND_CHILD(spinner, BusyIndicator, &page, "checkingIndicator");
        QVERIFY(!spinner->isVisible());
        QTest::mouseClick(check, Qt::LeftButton);
        QCOMPARE(updater.checks, 1);
        QVERIFY(spinner->isVisible());
        QVERIFY(!check->isEnabled());
        QVERIFY(spinner->x() < check->x());
        QTest::mouseClick(check, Qt::LeftButton);
        QCOMPARE(updater.checks, 1);
        QTRY_VERIFY(check->isEnabled());
        QVERIFY(!spinner->isVisible());
        QTest::mouseClick(check, Qt::LeftButton);
        QCOMPARE(updater.checks, 2);
    }

    void showLogAsksEachTime()
    {
        AboutPage page(nullptr, {});
        FIND_CHILD(showLog, QPushButton, &page, "showLogButton");
        QSignalSpy requests(&page, &AboutPage::showLogRequested);
        QTest::mouseClick(showLog, Qt::LeftButton);
        QTest::mouseClick(showLog, Qt::LeftButton);
        QCOMPARE(requests.count(), 2);
    }
};

QTEST_MAIN(TestAboutPage)
#include "TestAboutPage.moc"
