#include "ui/common/ControlEdgeStyle.h"
#include "ui/common/Theme.h"

#include <QApplication>
#include <QCommonStyle>
#include <QImage>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QtTest>

// What the style hands the style it draws over. Fusion names the pixmaps it
// caches for controls after the palette's cacheKey(), so the key is what counts.
class ProbeStyle : public QCommonStyle
{
public:
    struct Seen {
        qint64 key = 0;
        QPalette::ColorGroup group = QPalette::Active;
        QColor button;
    };
    mutable QList<Seen> seen;

    void drawPrimitive(PrimitiveElement, const QStyleOption *option, QPainter *, const QWidget *) const override
    {
        record(option);
    }
    void drawControl(ControlElement, const QStyleOption *option, QPainter *, const QWidget *) const override
    {
        record(option);
    }
    void drawComplexControl(ComplexControl, const QStyleOptionComplex *option, QPainter *, const QWidget *) const override
    {
        record(option);
    }

private:
    void record(const QStyleOption *option) const
    {
        seen.append(
            {option->palette.cacheKey(), option->palette.currentColorGroup(), option->palette.color(QPalette::Button)});
    }
};

// Controls reach the drawing style with one palette per set of colours.
class TestControlEdgeStyle : public QObject
{
    Q_OBJECT

    enum class Kind { primitive, control, complex };

    // Draws one control of `kind` with `palette` through `style`; the palette
    // the option holds afterwards.
    static QPalette draw(const ControlEdgeStyle &style, Kind kind, const QPalette &palette)
    {
        QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        switch (kind) {
        case Kind::primitive:
        case Kind::control: {
            QStyleOptionButton option;
            option.rect = image.rect();
            option.palette = palette;
            if (kind == Kind::primitive)
                style.drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter);
            else
                style.drawControl(QStyle::CE_PushButton, &option, &painter);
            return option.palette;
        }
        case Kind::complex: {
            QStyleOptionComboBox option;
            option.rect = image.rect();
            option.palette = palette;
            style.drawComplexControl(QStyle::CC_ComboBox, &option, &painter);
            return option.palette;
        }
        }
        return palette;
    }

private slots:
    void equalColoursArriveAsOnePalette_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("push button panel") << Kind::primitive;
        QTest::newRow("push button") << Kind::control;
        QTest::newRow("combo box") << Kind::complex;
    }

    void equalColoursArriveAsOnePalette()
    {
        QFETCH(Kind, kind);
        ControlEdgeStyle style;
        auto *probe = new ProbeStyle;
        style.setBaseStyle(probe);

        // Made apart, as each polished widget gets its own.
        const QPalette first(QColor(0x33, 0x66, 0x99));
        const QPalette second(QColor(0x33, 0x66, 0x99));
        const QPalette other(QColor(0x99, 0x66, 0x33));
        QVERIFY(first.cacheKey() != second.cacheKey());

        QCOMPARE(draw(style, kind, first).cacheKey(), first.cacheKey());
        QCOMPARE(draw(style, kind, second).cacheKey(), second.cacheKey());
        draw(style, kind, other);

        QCOMPARE(probe->seen.size(), 3);
        QCOMPARE(probe->seen.at(1).key, probe->seen.at(0).key);
        QVERIFY(probe->seen.at(2).key != probe->seen.at(0).key);
        QCOMPARE(probe->seen.at(0).button, first.color(QPalette::Button));
        QCOMPARE(probe->seen.at(2).button, other.color(QPalette::Button));
    }

    // A disabled or inactive control keeps its colour group, whatever palette
    // of its colours was drawn first.
    void theColourGroupStaysTheControls()
    {
        ControlEdgeStyle style;
        auto *probe = new ProbeStyle;
        style.setBaseStyle(probe);
        QPalette active(QColor(0x33, 0x66, 0x99));
        QPalette disabled(QColor(0x33, 0x66, 0x99));
        disabled.setCurrentColorGroup(QPalette::Disabled);

        draw(style, Kind::primitive, active);
        draw(style, Kind::primitive, disabled);

        QCOMPARE(probe->seen.size(), 2);
        QCOMPARE(probe->seen.at(0).group, QPalette::Active);
        QCOMPARE(probe->seen.at(1).group, QPalette::Disabled);
        QCOMPARE(probe->seen.at(1).key, probe->seen.at(0).key);
        QCOMPARE(probe->seen.at(1).button, disabled.color(QPalette::Disabled, QPalette::Button));
    }

    // Back in the light theme after the dark one, the application's palette is
    // a new object of the old colours: controls are drawn with the one of before.
    void aThemeRoundTripDrawsWithThePaletteOfBefore()
    {
        Theme::instance().setAppTheme(AppTheme::light);
        const QPalette before = QApplication::palette();
        Theme::instance().setAppTheme(AppTheme::dark);
        const QPalette dark = QApplication::palette();
        Theme::instance().setAppTheme(AppTheme::light);
        const QPalette after = QApplication::palette();
        QVERIFY(after.cacheKey() != before.cacheKey());

        ControlEdgeStyle style;
        auto *probe = new ProbeStyle;
        style.setBaseStyle(probe);
        draw(style, Kind::complex, before);
        draw(style, Kind::complex, dark);
        draw(style, Kind::complex, after);

        QCOMPARE(probe->seen.size(), 3);
        QVERIFY(probe->seen.at(1).key != probe->seen.at(0).key);
        QCOMPARE(probe->seen.at(2).key, probe->seen.at(0).key);
    }
};

QTEST_MAIN(TestControlEdgeStyle)
#include "TestControlEdgeStyle.moc"
