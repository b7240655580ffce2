#include "ImageDifference.h"

#include "app/TrayPopup.h"
#include "ui/common/AppColors.h"
#include "ui/common/SymbolIcons.h"
#include "ui/common/Theme.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

#include <functional>

// The light and dark palettes, and "system" following the desktop's preference.
class TestTheme : public QObject
{
    Q_OBJECT

    static bool looksDark(const QPalette &palette) { return palette.color(QPalette::Window).lightness() < 128; }

    struct DrawnEdges {
        QColor checkBox;
        QColor radioButton;
        QColor lineEdit;
    };

    // Of the pixels in `area` of `shot`, the one that stands off `background` most.
    static QColor strongest(const QImage &shot, const QRect &area, const QColor &background)
    {
        QColor best = background;
        qreal bestRatio = 1;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                const qreal ratio = AppColors::contrast(c, background);
                if (ratio > bestRatio) {
                    bestRatio = ratio;
                    best = c;
                }
            }
        }
        return best;
    }

    // An unticked check box, an unchosen radio button and an empty line edit in
    // the application's style, drawn on `background`.
    static DrawnEdges drawnEdges(const QColor &background)
    {
        QWidget ground;
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, background);
        ground.setPalette(palette);
        ground.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&ground);
        auto *checkBox = new QCheckBox(QStringLiteral("Pin to Top"), &ground);
        auto *radioButton = new QRadioButton(QStringLiteral("Event"), &ground);
        auto *lineEdit = new QLineEdit(&ground);
        layout->addWidget(checkBox);
        layout->addWidget(radioButton);
        layout->addWidget(lineEdit);
        ground.resize(240, 120);
        ground.ensurePolished();
        layout->activate();
        const QImage shot = ground.grab().toImage();
        const auto indicator = [](QAbstractButton *button, QStyle::SubElement element) {
            QStyleOptionButton option;
            option.initFrom(button);
            return button->style()->subElementRect(element, &option, button).translated(button->pos());
        };
        // The field's edge: its outermost two pixels all round.
        const QRect field = lineEdit->geometry();
        QColor edge = strongest(shot, QRect(field.left(), field.top(), field.width(), 2), background);
        for (const QRect &side : {QRect(field.left(), field.top(), 2, field.height()),
                                  QRect(field.right() - 1, field.top(), 2, field.height()),
                                  QRect(field.left(), field.bottom() - 1, field.width(), 2)}) {
            const QColor c = strongest(shot, side, background);
            if (AppColors::contrast(c, background) > AppColors::contrast(edge, background))
                edge = c;
        }
        return {strongest(shot, indicator(checkBox, QStyle::SE_CheckBoxIndicator), background),
                strongest(shot, indicator(radioButton, QStyle::SE_RadioButtonIndicator), background), edge};
    }

    // Two pictures of what `shoot` builds and shows: one taken after the theme
    // switched from `from` to `to` while it was shown (shoot calls its argument
    // right before the picture), one built in `to` from the start.
    using Shoot = std::function<QImage(const std::function<void()> &beforeShot)>;
    static std::pair<QImage, QImage> switchedAndFresh(AppTheme from, AppTheme to, const Shoot &shoot)
    {
        Theme::instance().setAppTheme(from);
        QImage switched = shoot([&] {
            Theme::instance().setAppTheme(to);
            QCoreApplication::processEvents();
        });
        return {switched, shoot([] {})};
    }

private slots:
    void initTestCase()
    {
        // A blinking caret would make two pictures of one field differ.
        QApplication::setCursorFlashTime(0);
    }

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

    // Every colour pair the screens draw one on the other, in both themes: text
    // and disabled text keep 4.5:1 to what they sit on, edges and the chosen
    // state 3:1.
    void colorsDrawnTogetherContrast_data()
    {
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<qreal>("minimum");
        const qreal text = AppColors::minimumTextContrast;
        const qreal edge = AppColors::minimumEdgeContrast;
        for (const bool dark : {false, true}) {
            const char *const theme = dark ? "dark" : "light";
            const QPalette p = dark ? Theme::darkPalette() : Theme::lightPalette();
            const auto role = [&p](QPalette::ColorRole r, QPalette::ColorGroup g = QPalette::Active) {
                return p.color(g, r);
            };
            const auto row = [theme](const char *name, const QColor &fore, const QColor &back, qreal minimum) {
                QTest::addRow("%s: %s", theme, name) << fore << back << minimum;
            };
            const QColor window = role(QPalette::Window);
            row("window text", role(QPalette::WindowText), window, text);
            row("field text", role(QPalette::Text), role(QPalette::Base), text);
            row("alternate row text", role(QPalette::Text), role(QPalette::AlternateBase), text);
            row("button text", role(QPalette::ButtonText), role(QPalette::Button), text);
            row("selected text", role(QPalette::HighlightedText), role(QPalette::Highlight), text);
            row("tooltip", role(QPalette::ToolTipText), role(QPalette::ToolTipBase), text);
            row("placeholder in a field", role(QPalette::PlaceholderText), role(QPalette::Base), text);
            row("secondary label", role(QPalette::PlaceholderText), window, text);
            row("link", role(QPalette::Link), window, text);
            row("link in a field", role(QPalette::Link), role(QPalette::Base), text);
            row("disabled button", role(QPalette::ButtonText, QPalette::Disabled), role(QPalette::Button), text);
            row("disabled field", role(QPalette::Text, QPalette::Disabled), role(QPalette::Base), text);
            row("disabled label", role(QPalette::WindowText, QPalette::Disabled), window, text);
            row("control edge", role(QPalette::Mid), window, edge);
            row("control edge on a field", role(QPalette::Mid), role(QPalette::Base), edge);
            row("chosen segment", role(QPalette::Highlight), window, edge);
            row("focused field outline", role(QPalette::Highlight), role(QPalette::Base), edge);

            // Settings cards: a body and a header row laid over the window.
            const QColor cardBody = AppColors::over(AppColors::cardBody(p), window);
            const QColor cardHeader = AppColors::over(AppColors::cardHeader(p), window);
            row("control edge on a card", role(QPalette::Mid), cardBody, edge);
            row("control edge on a card header", role(QPalette::Mid), cardHeader, edge);
            // The calendar lies on the sidebar; today has a tint of the accent.
            const QColor sidebar = role(QPalette::AlternateBase);
            row("calendar day with notes", AppColors::markedDay(dark), sidebar, text);
            row("today in the calendar", AppColors::markedDay(dark),
                AppColors::over(AppColors::withOpacity(role(QPalette::Highlight), 0.10), sidebar), text);
            row("day of another month in the calendar", AppColors::otherMonthDay(dark), sidebar, text);
            row("note count on the chosen sidebar row", AppColors::selectedRowCount(p),
                AppColors::over(AppColors::selectedRowFill(p), sidebar), text);
            // Under each composer while no speech model is ready.
            row("AI model is not ready.", AppColors::warningText(dark), window, text);
            row("triangle before AI model is not ready.", AppColors::warningSymbol(dark), window, edge);
            row("\u2713 Default on a card header", AppColors::successGreen(dark), cardHeader, text);
            row("\u2713 Default on a card", AppColors::successGreen(dark), cardBody, text);

            // What the style draws, taken from its pictures: the strongest colour
            // of an unticked box's indicator and of an empty field's edge against
            // what they stand on. On the window (a sheet), on a card and on a table row.
            Theme::instance().setAppTheme(dark ? AppTheme::dark : AppTheme::light);
            for (const auto &[ground, back] :
                 {std::pair{"sheet", window}, std::pair{"card", cardBody}, std::pair{"table row", role(QPalette::Base)},
                  std::pair{"alternate table row", role(QPalette::AlternateBase)}}) {
                const DrawnEdges drawn = drawnEdges(back);
                QTest::addRow("%s: unticked check box on a %s", theme, ground) << drawn.checkBox << back << edge;
                QTest::addRow("%s: unchosen radio button on a %s", theme, ground) << drawn.radioButton << back << edge;
                QTest::addRow("%s: empty field's edge on a %s", theme, ground) << drawn.lineEdit << back << edge;
            }

            // The timeline lies on the base colour.
            const QColor timeline = role(QPalette::Base);
            const QColor user = AppColors::userBubble(dark);
            const QColor neutral = AppColors::neutralBubble(dark);
            const QColor secondary = AppColors::secondaryText(dark);
            row("note text", AppColors::bubbleText(dark), user, text);
            row("reply text", AppColors::bubbleText(dark), neutral, text);
            row("done checklist line",
                AppColors::over(AppColors::withOpacity(AppColors::bubbleText(dark), AppColors::doneTextOpacity), user),
                user, text);
            row("link in a note", AppColors::linkBlue(dark), user, text);
            row("link card address", AppColors::linkBlue(dark), neutral, text);
            row("caption on a grey bubble", secondary, neutral, text);
            row("time of day", secondary, timeline, text);
            row("day label on its chip", secondary, AppColors::over(AppColors::withOpacity(secondary, 0.15), timeline),
                text);
            // In light the product's own fills sit on the white timeline as given;
            // the dark base swallowed the grey one, so in dark every bubble is outlined.
            if (dark) {
                row("grey bubble edge", AppColors::bubbleOutline(dark, true), timeline, edge);
                row("green bubble edge", AppColors::bubbleOutline(dark, false), timeline, edge);
            }
            for (const QString &hex : AppColors::categoryColors()) {
                const QColor swatch(hex);
                const QColor ring = AppColors::outlineFor(swatch, window, role(QPalette::Mid));
                QTest::addRow("%s: swatch %s", theme, qPrintable(hex))
                    << (ring.isValid() ? ring : swatch) << window << edge;
                QTest::addRow("%s: Save on %s", theme, qPrintable(hex)) << AppColors::textOn(swatch) << swatch << text;
            }
        }
    }

    void colorsDrawnTogetherContrast()
    {
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(qreal, minimum);
        const qreal ratio = AppColors::contrast(foreground, background);
        QVERIFY2(ratio >= minimum,
                 qPrintable(QStringLiteral("%1 on %2: %3:1, wanted %4:1")
                                .arg(foreground.name(), background.name())
                                .arg(ratio, 0, 'f', 2)
                                .arg(minimum)));
    }

    // Open while the theme switches, the tray popup looks as one built in the new
    // theme: its rows, the chosen category's tag, the typed text, and the tags
    // of its category menu.
    void trayPopupFollowsASwitch_data()
    {
        QTest::addColumn<AppTheme>("from");
        QTest::addColumn<AppTheme>("to");
        QTest::newRow("light to dark") << AppTheme::light << AppTheme::dark;
        QTest::newRow("dark to light") << AppTheme::dark << AppTheme::light;
    }

    void trayPopupFollowsASwitch()
    {
        QFETCH(AppTheme, from);
        QFETCH(AppTheme, to);
        const Category work(QStringLiteral("Work"), QStringLiteral("#52C41A"));
        QImage menuTags;
        const auto shoot = [&](const std::function<void()> &beforeShot) -> QImage {
            TrayPopup popup({work}, [](const QString &symbol) { return SymbolIcons::icon(symbol); });
            popup.popUpAt(QRect(100, 100, 1, 1));
            if (!QTest::qWaitForWindowExposed(&popup))
                return {};
            // A missing part gives no picture, which differs from every other.
            auto *textInput = popup.findChild<QPlainTextEdit *>(QStringLiteral("textInput"));
            auto *categoryMenu = popup.findChild<QPushButton *>(QStringLiteral("categoryMenu"));
            if (!textInput || !categoryMenu)
                return {};
            QTest::keyClicks(textInput, QStringLiteral("Buy milk"));
            for (QAction *action : categoryMenu->menu()->actions()) {
                if (action->text() == work.name)
                    action->trigger();
            }
            QCoreApplication::processEvents();
            beforeShot();
            menuTags = {};
            for (QAction *action : categoryMenu->menu()->actions()) {
                if (!action->icon().isNull())
                    menuTags = action->icon().pixmap(16, 16).toImage();
            }
            return popup.grab().toImage();
        };
        QImage switchedTags;
        const auto [switched, fresh] = switchedAndFresh(from, to, [&](const std::function<void()> &beforeShot) {
            const QImage shot = shoot(beforeShot);
            if (switchedTags.isNull())
                switchedTags = menuTags;
            return shot;
        });
        QCOMPARE(ImageDifference::between(switched, fresh).text(), QString());
        QVERIFY(!switchedTags.isNull());
        QCOMPARE(ImageDifference::between(switchedTags, menuTags).text(), QString());
    }

    // Open while the theme switches, widgets the style sheet styles (the accent
    // and segmented buttons, the sheets' fields) and plain ones beside them look
    // as the same built in the new theme.
    void styledWidgetsFollowASwitch_data() { trayPopupFollowsASwitch_data(); }
    void styledWidgetsFollowASwitch()
    {
        QFETCH(AppTheme, from);
        QFETCH(AppTheme, to);
        const auto shoot = [](const std::function<void()> &beforeShot) -> QImage {
            QWidget panel;
            auto *layout = new QVBoxLayout(&panel);
            for (const bool enabled : {true, false}) {
                auto *accent = new QPushButton(QStringLiteral("Add"), &panel);
                accent->setProperty("accent", true);
                accent->setEnabled(enabled);
                layout->addWidget(accent);
            }
            for (const bool checked : {true, false}) {
                auto *segment = new QPushButton(checked ? QStringLiteral("Day") : QStringLiteral("Week"), &panel);
                segment->setProperty("segment", true);
                segment->setCheckable(true);
                segment->setChecked(checked);
                layout->addWidget(segment);
            }
            auto *field = new QLineEdit(QStringLiteral("Title"), &panel);
            field->setProperty("sheetPart", QStringLiteral("field"));
            layout->addWidget(field);
            auto *text = new QPlainTextEdit(QStringLiteral("Buy milk"), &panel);
            text->setProperty("sheetPart", QStringLiteral("field"));
            layout->addWidget(text);
            layout->addWidget(new QPlainTextEdit(QStringLiteral("A plain field"), &panel));
            layout->addWidget(new QCheckBox(QStringLiteral("Pin to Top"), &panel));
            // A focused accent button has a wider edge, and a layout taken before
            // the focus came keeps the narrower one: focus is no part of this.
            for (QWidget *child : panel.findChildren<QWidget *>())
                child->setFocusPolicy(Qt::NoFocus);
            panel.resize(300, 400);
            panel.show();
            if (!QTest::qWaitForWindowExposed(&panel))
                return {};
            beforeShot();
            return panel.grab().toImage();
        };
        const auto [switched, fresh] = switchedAndFresh(from, to, shoot);
        QVERIFY(!fresh.isNull());
        QCOMPARE(ImageDifference::between(switched, fresh).text(), QString());
    }

    // The tray popup's rows light up under the pointer with a tint of the accent,
    // in either theme and after a switch.
    void trayRowsLightUnderThePointer_data() { trayPopupFollowsASwitch_data(); }
    void trayRowsLightUnderThePointer()
    {
        QFETCH(AppTheme, from);
        QFETCH(AppTheme, to);
        Theme::instance().setAppTheme(from);
        TrayPopup popup({}, [](const QString &symbol) { return SymbolIcons::icon(symbol); });
        popup.popUpAt(QRect(100, 100, 1, 1));
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        Theme::instance().setAppTheme(to);
        QCoreApplication::processEvents();
        auto *row = popup.findChild<QToolButton *>(QStringLiteral("quitButton"));
        QVERIFY(row);
        // Past the end of the row's text: only its background.
        const QPoint ground(row->width() - 6, row->height() / 2);
        const QColor plain = row->grab().toImage().pixelColor(ground);
        row->setAttribute(Qt::WA_UnderMouse, true);
        const QColor lit = row->grab().toImage().pixelColor(ground);
        const QColor accent = QApplication::palette().color(QPalette::Highlight);
        const auto blended = [&](int under, int over) { return under + (over - under) * 0.1; };
        QVERIFY2(std::abs(lit.red() - blended(plain.red(), accent.red())) <= 2
                     && std::abs(lit.green() - blended(plain.green(), accent.green())) <= 2
                     && std::abs(lit.blue() - blended(plain.blue(), accent.blue())) <= 2,
                 qPrintable(QStringLiteral("plain %1, lit %2, accent %3").arg(plain.name(), lit.name(), accent.name())));
    }

    // A disabled accent button reads as every disabled button does: its text in
    // the palette's disabled button text, in either theme.
    void disabledAccentButtonTextIsTheDisabledButtonText_data()
    {
        QTest::addColumn<AppTheme>("theme");
        QTest::newRow("light") << AppTheme::light;
        QTest::newRow("dark") << AppTheme::dark;
    }
    void disabledAccentButtonTextIsTheDisabledButtonText()
    {
        QFETCH(AppTheme, theme);
        Theme::instance().setAppTheme(theme);
        QPushButton button(QStringLiteral("Add Category"));
        button.setProperty("accent", true);
        button.setEnabled(false);
        button.resize(160, 32);
        button.ensurePolished();
        const QImage shot = button.grab().toImage();
        const QColor ground = QApplication::palette().color(QPalette::Button);
        const QColor expected = QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText);
        const QColor text = strongest(shot, shot.rect().adjusted(8, 8, -8, -8), ground);
        QVERIFY2(std::abs(text.red() - expected.red()) <= 6 && std::abs(text.green() - expected.green()) <= 6
                     && std::abs(text.blue() - expected.blue()) <= 6,
                 qPrintable(QStringLiteral("text %1, disabled button text %2").arg(text.name(), expected.name())));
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
