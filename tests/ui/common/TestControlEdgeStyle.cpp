#include "ui/common/ControlEdgeStyle.h"
#include "ui/common/Theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCommonStyle>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QSemaphore>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QThreadPool>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Runs `paint` while the one thread Qt's global pool may run is held. Qt's
// raster engine hands a fill of many rows to that pool and waits for it: such
// a paint waits until a watchdog lets the pool go. Says whether `paint`
// finished without it.
bool paintsWithThePoolHeld(const std::function<void()> &paint)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore holding;
    QSemaphore letGo;
    pool->start([&] {
        holding.release();
        letGo.acquire();
    });
    holding.acquire();
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool waited = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        waited = !finished.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
        letGo.release();
    });
    paint();
    {
        const std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    return !waited;
}

class Bar : public QScrollBar
{
public:
    using QScrollBar::initStyleOption;
    using QScrollBar::QScrollBar;
};

// The bar as `style` draws it over a ground of noise, at `dpr`, as a widget
// paints its exposed part: moved into its window and under a clip.
QImage drawn(const QStyle &style, const Bar &bar, qreal dpr)
{
    const QPoint at(7, 5);
    QImage image((bar.size() + QSize(14, 10)) * dpr, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(11);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate() | 0xff000000;
    }
    image.setDevicePixelRatio(dpr);
    QStyleOptionSlider option;
    bar.initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    QPainter painter(&image);
    painter.translate(at);
    painter.setClipRect(QRect(0, 2, bar.width(), bar.height() - 3));
    style.drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, &bar);
    return image;
}

} // namespace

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

    // Under the application's sheet each combo box's drop-down frame gets an
    // empty sheet of its own, so that the sheet's style forgets the frame when
    // it goes. The drop-down must look as the style draws it without one.
    void aComboBoxsDropDownLooksAsWithoutASheetOfItsOwn_data()
    {
        QTest::addColumn<AppTheme>("shownIn");
        QTest::addColumn<AppTheme>("theme");
        QTest::newRow("light") << AppTheme::light << AppTheme::light;
        QTest::newRow("dark") << AppTheme::dark << AppTheme::dark;
        QTest::newRow("shown in light, then dark") << AppTheme::light << AppTheme::dark;
        QTest::newRow("shown in dark, then light") << AppTheme::dark << AppTheme::light;
    }

    void aComboBoxsDropDownLooksAsWithoutASheetOfItsOwn()
    {
        QFETCH(AppTheme, shownIn);
        QFETCH(AppTheme, theme);
        Theme::instance().setAppTheme(shownIn);
        QWidget window;
        auto *combo = new QComboBox(&window);
        combo->addItems({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")});
        combo->setCurrentIndex(1);
        window.resize(240, 160);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget *frame = combo->view()->parentWidget();
        QTRY_VERIFY(!frame->styleSheet().isEmpty());
        Theme::instance().setAppTheme(theme);

        const auto dropDown = [&] {
            combo->showPopup();
            if (!QTest::qWaitFor([&] { return frame->isVisible(); }))
                return QImage();
            QCoreApplication::processEvents();
            const QImage shown = frame->grab().toImage();
            combo->hidePopup();
            return shown;
        };
        const QImage given = dropDown();
        QVERIFY(!given.isNull());
        frame->setStyleSheet(QString());
        QCOMPARE(dropDown(), given);
    }

    // The line edit of a spin box or of an editable combo box, which the sheet
    // also leaves out, gets an empty sheet of its own as well: the control must
    // look as it did before.
    void embeddedLineEditsLookAsWithoutASheetOfTheirOwn_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<AppTheme>("theme");
        QTest::newRow("spin box, light") << QStringLiteral("spin") << AppTheme::light;
        QTest::newRow("spin box, dark") << QStringLiteral("spin") << AppTheme::dark;
        QTest::newRow("editable combo box, light") << QStringLiteral("combo") << AppTheme::light;
        QTest::newRow("editable combo box, dark") << QStringLiteral("combo") << AppTheme::dark;
    }

    void embeddedLineEditsLookAsWithoutASheetOfTheirOwn()
    {
        QFETCH(QString, control);
        QFETCH(AppTheme, theme);
        Theme::instance().setAppTheme(theme);
        QWidget window;
        QWidget *made = nullptr;
        if (control == QLatin1String("spin")) {
            auto *spin = new QSpinBox(&window);
            spin->setValue(42);
            made = spin;
        } else {
            auto *combo = new QComboBox(&window);
            combo->setEditable(true);
            combo->addItems({QStringLiteral("System"), QStringLiteral("Light")});
            made = combo;
        }
        made->resize(160, made->sizeHint().height());
        // Drawn before the event loop turns, it has no sheet of its own yet.
        const QImage without = made->grab().toImage();
        auto *edit = made->findChild<QLineEdit *>();
        QVERIFY(edit);
        QVERIFY(edit->styleSheet().isEmpty());
        QTRY_VERIFY(!edit->styleSheet().isEmpty());
        QCOMPARE(made->grab().toImage(), without);
    }

    void scrollBarsLookAsFusionDrawsThem_data()
    {
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("held");
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<bool>("dark");
        for (const qreal dpr : {1.0, 2.0, 1.25}) {
            const QByteArray at = " @" + QByteArray::number(dpr);
            QTest::newRow("dark" + at) << Qt::Vertical << QSize(16, 700) << 300 << false << dpr << true;
            QTest::newRow("tall, at the top" + at) << Qt::Vertical << QSize(16, 700) << 0 << false << dpr << false;
            QTest::newRow("tall, in the middle" + at) << Qt::Vertical << QSize(16, 701) << 450 << false << dpr << false;
            QTest::newRow("tall, at the end" + at) << Qt::Vertical << QSize(14, 333) << 900 << false << dpr << false;
            QTest::newRow("tall, thumb held" + at) << Qt::Vertical << QSize(16, 520) << 300 << true << dpr << false;
            QTest::newRow("a band and a row" + at) << Qt::Vertical << QSize(16, 91) << 10 << false << dpr << false;
            QTest::newRow("short" + at) << Qt::Vertical << QSize(16, 60) << 10 << false << dpr << false;
            QTest::newRow("horizontal" + at) << Qt::Horizontal << QSize(640, 16) << 200 << false << dpr << false;
        }
    }

    // Painted a band of rows at a time, a scroll bar comes out pixel for pixel
    // as the style under it draws it in one piece.
    void scrollBarsLookAsFusionDrawsThem()
    {
        QFETCH(Qt::Orientation, orientation);
        QFETCH(QSize, size);
        QFETCH(int, value);
        QFETCH(bool, held);
        QFETCH(qreal, dpr);
        QFETCH(bool, dark);
        ControlEdgeStyle style;
        Bar bar(orientation);
        bar.setStyle(&style);
        if (dark)
            bar.setPalette(QPalette(QColor(0x3a, 0x3a, 0x3c), QColor(0x1e, 0x1e, 0x1e)));
        bar.setRange(0, 900);
        bar.setPageStep(100);
        bar.setValue(value);
        bar.setSliderDown(held);
        bar.resize(size);
        const QImage whole = drawn(*style.baseStyle(), bar, dpr);
        QCOMPARE(drawn(style, bar, dpr), whole);
    }

    // A list's bar repaints whenever the list's length changes: its groove
    // and thumb, the bar's height, are painted without waiting for Qt's pool.
    void tallScrollBarsPaintWithoutWaitingForThePool_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("@1") << 1.0;
        QTest::newRow("@2") << 2.0;
    }

    void tallScrollBarsPaintWithoutWaitingForThePool()
    {
        QFETCH(qreal, dpr);
        ControlEdgeStyle style;
        Bar bar(Qt::Vertical);
        bar.setStyle(&style);
        bar.setRange(0, 900);
        bar.setPageStep(600);
        bar.resize(16, 900);
        QImage image;
        QVERIFY(paintsWithThePoolHeld([&] { image = drawn(style, bar, dpr); }));
        QCOMPARE(image, drawn(*style.baseStyle(), bar, dpr));
    }
};

QTEST_MAIN(TestControlEdgeStyle)
#include "TestControlEdgeStyle.moc"
