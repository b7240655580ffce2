#include "XDesktop.h"
#include "ui/common/Theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLineEdit>
#include <QProcess>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

// "System" following the desktop through the bus itself: a private session bus
// of the test's own, a stand-in portal on it that switches the colour scheme,
// and a shown window that must change with it.
class TestThemePortal : public QObject
{
    Q_OBJECT

    XDesktop m_bus{QSize()};
    QProcess m_portal;

    static bool looksDark(const QPalette &palette) { return palette.color(QPalette::Window).lightness() < 128; }

    void switchDesktopTo(Theme::ColorScheme scheme)
    {
        m_portal.write("color-scheme " + QByteArray::number(int(scheme)) + '\n');
        QVERIFY(m_portal.waitForBytesWritten(2000));
        // Sent once the stand-in says so: what follows is the application's part.
        const QByteArray said = "changed " + QByteArray::number(int(scheme));
        QByteArray output;
        QVERIFY(QTest::qWaitFor(
            [&] {
                output += m_portal.readAllStandardOutput();
                return output.contains(said);
            },
            defaultWaitMs));
    }

private slots:
    void initTestCase()
    {
        // Before anything opens the session bus: the connection is made once,
        // to the address the environment names at that moment.
        const QString noBus = m_bus.startBus();
        QVERIFY2(noBus.isEmpty(), qPrintable(noBus));
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.busAddress().toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());

        m_portal.setProcessChannelMode(QProcess::SeparateChannels);
        m_portal.setReadChannel(QProcess::StandardOutput);
        m_portal.start(QStringLiteral(STAND_IN_PORTAL), {QString::number(int(Theme::ColorScheme::preferLight))});
        QVERIFY2(m_portal.waitForStarted(5000), qPrintable(m_portal.errorString()));
        QVERIFY(QTest::qWaitFor([this] { return m_portal.canReadLine(); }, defaultWaitMs));
        QCOMPARE(m_portal.readLine().trimmed(), QByteArray("ready"));
    }

    void cleanupTestCase()
    {
        m_portal.closeWriteChannel();
        if (!m_portal.waitForFinished(2000))
            m_portal.kill();
        m_bus.stop();
    }

    // Read at start, then every switch of the desktop restyles the window that
    // is on screen, back and forth.
    void aSwitchOfTheDesktopRestylesAShownWindow()
    {
        Theme &theme = Theme::instance();
        theme.setAppTheme(AppTheme::system);
        QWidget window;
        auto *field = new QLineEdit(&window);
        auto *column = new QVBoxLayout(&window);
        column->addWidget(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        theme.followDesktopColorScheme();
        QTRY_COMPARE(theme.desktopColorScheme(), Theme::ColorScheme::preferLight);
        QVERIFY(!looksDark(window.palette()));

        for (const Theme::ColorScheme scheme :
             {Theme::ColorScheme::preferDark, Theme::ColorScheme::preferLight, Theme::ColorScheme::preferDark}) {
            switchDesktopTo(scheme);
            const bool dark = scheme == Theme::ColorScheme::preferDark;
            QTRY_COMPARE_WITH_TIMEOUT(looksDark(window.palette()), dark, defaultWaitMs);
            QTRY_COMPARE(looksDark(field->palette()), dark);
            QCOMPARE(theme.desktopColorScheme(), scheme);
        }
    }
};

QTEST_MAIN(TestThemePortal)
#include "TestThemePortal.moc"
