#include "ui/common/Theme.h"

#include <QApplication>
#include <QWidget>
#include <QtTest>

// The light and dark palettes, and "system" following the desktop's preference.
class TestTheme : public QObject
{
    Q_OBJECT

    static bool looksDark(const QPalette &palette) { return palette.color(QPalette::Window).lightness() < 128; }

private slots:
    void init() { Theme::instance().setDesktopColorScheme(Theme::ColorScheme::noPreference); }

    void palettesAreReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void palettesAreReadable()
    {
        QFETCH(bool, dark);
        const QPalette palette = dark ? Theme::darkPalette() : Theme::lightPalette();
        QCOMPARE(looksDark(palette), dark);
        using Roles = std::pair<QPalette::ColorRole, QPalette::ColorRole>;
        const QList<Roles> pairs{{QPalette::Window, QPalette::WindowText},
                                 {QPalette::Base, QPalette::Text},
                                 {QPalette::Button, QPalette::ButtonText},
                                 {QPalette::Highlight, QPalette::HighlightedText}};
        for (const auto &[back, fore] : pairs) {
            const int contrast = std::abs(palette.color(back).lightness() - palette.color(fore).lightness());
            QVERIFY2(contrast > 100, qPrintable(QStringLiteral("role %1: contrast %2").arg(int(back)).arg(contrast)));
        }
    }

    void theChosenThemeDecides_data()
    {
        QTest::addColumn<AppTheme>("theme");
        QTest::addColumn<Theme::ColorScheme>("desktop");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light over a dark desktop") << AppTheme::light << Theme::ColorScheme::preferDark << false;
        QTest::newRow("dark over a light desktop") << AppTheme::dark << Theme::ColorScheme::preferLight << true;
        QTest::newRow("system, desktop dark") << AppTheme::system << Theme::ColorScheme::preferDark << true;
        QTest::newRow("system, desktop light") << AppTheme::system << Theme::ColorScheme::preferLight << false;
    }

    void theChosenThemeDecides()
    {
        QFETCH(AppTheme, theme);
        QFETCH(Theme::ColorScheme, desktop);
        QFETCH(bool, dark);
        Theme::instance().setDesktopColorScheme(desktop);
        Theme::instance().setAppTheme(theme);
        QCOMPARE(Theme::instance().isDark(), dark);
        QCOMPARE(looksDark(QApplication::palette()), dark);
    }

    // The desktop switching its preference while "system" is chosen reaches the
    // widgets at once.
    void systemFollowsTheDesktopLive()
    {
        Theme &theme = Theme::instance();
        theme.setAppTheme(AppTheme::system);
        QWidget widget;
        widget.show();
        theme.setDesktopColorScheme(Theme::ColorScheme::preferDark);
        QVERIFY(looksDark(QApplication::palette()));
        QTRY_VERIFY(looksDark(widget.palette()));
        theme.setDesktopColorScheme(Theme::ColorScheme::preferLight);
        QVERIFY(!looksDark(QApplication::palette()));
        QTRY_VERIFY(!looksDark(widget.palette()));

        // With a fixed theme the desktop's changes do nothing.
        theme.setAppTheme(AppTheme::light);
        theme.setDesktopColorScheme(Theme::ColorScheme::preferDark);
        QVERIFY(!theme.isDark());
        QTRY_VERIFY(!looksDark(widget.palette()));
    }
};

QTEST_MAIN(TestTheme)
#include "TestTheme.moc"
