#include "ui/common/SymbolIcons.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTest>

#include <cstdlib>

// The icon table is only as good as the icons compiled in: every symbol the table
// lists, and every symbol a screen asks for by name, must draw.
class TestSymbolIcons : public QObject
{
    Q_OBJECT

    static QStringList tableNames()
    {
        QFile file(QStringLiteral(QUILLOVANE_SOURCE_DIR "/src/ui/common/symbols.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        QStringList names;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
                continue;
            names.append(trimmed.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0));
        }
        return names;
    }

    static bool drawsSomething(const QIcon &icon, QColor *colour = nullptr)
    {
        const QImage image = icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() == 255) {
                    if (colour)
                        *colour = c;
                    return true;
                }
            }
        }
        return false;
    }

private slots:
    void everyListedSymbolIsCompiledIn()
    {
        const QStringList listed = tableNames();
        QVERIFY(!listed.isEmpty());
        for (const QString &name : listed) {
            QVERIFY2(SymbolIcons::has(name), qPrintable(name));
            QVERIFY2(drawsSomething(SymbolIcons::icon(name)), qPrintable(name));
        }
        QStringList compiled = SymbolIcons::symbolNames();
        QStringList expected = listed;
        compiled.sort();
        expected.sort();
        QCOMPARE(compiled, expected);
    }

    // Screens name their symbols as literals; one missing from the table would
    // show as an empty button.
    void everySymbolTheSourcesNameIsListed()
    {
        const QStringList listed = tableNames();
        const QRegularExpression use(
            QStringLiteral("SymbolIcons::(?:icon|has)\\(\\s*(?:QStringLiteral\\(|QLatin1String\\(|u)?\"([^\"]+)\""));
        QDirIterator it(QStringLiteral(QUILLOVANE_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto m = use.globalMatch(text); m.hasNext();) {
                const QString name = m.next().captured(1);
                QVERIFY2(
                    listed.contains(name),
                    qPrintable(
                        QStringLiteral("%1 uses \"%2\", which symbols.txt does not list").arg(file.fileName(), name)));
            }
        }
    }

    void iconsTakeTheirTint()
    {
        QColor drawn;
        QVERIFY(drawsSomething(SymbolIcons::icon(QStringLiteral("power"), QColor(0xff, 0x00, 0x00)), &drawn));
        QCOMPARE(drawn, QColor(0xff, 0x00, 0x00));
        QVERIFY(drawsSomething(SymbolIcons::icon(QStringLiteral("power"), QColor(0x00, 0x00, 0xff)), &drawn));
        QCOMPARE(drawn, QColor(0x00, 0x00, 0xff));
    }

    // Every tint of a symbol is filled through one drawing of it: each must be
    // what the symbol's own SVG draws in that colour, edges included.
    void aTintedIconIsTheSymbolDrawnInItsTint_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("tint");
        QTest::addColumn<int>("side");
        QTest::newRow("outline, light text") << QStringLiteral("trash") << QColor(0x1d, 0x1d, 0x1f) << 24;
        QTest::newRow("outline, dark text") << QStringLiteral("trash") << QColor(0xf2, 0xf2, 0xf7) << 24;
        QTest::newRow("filled, accent") << QStringLiteral("waveform.circle.fill") << QColor(0x0a, 0x84, 0xff) << 20;
        QTest::newRow("small, red") << QStringLiteral("power") << QColor(0xff, 0x3b, 0x30) << 16;
        QTest::newRow("large") << QStringLiteral("power") << QColor(0x34, 0xc7, 0x59) << 48;
    }

    void aTintedIconIsTheSymbolDrawnInItsTint()
    {
        QFETCH(QString, symbol);
        QFETCH(QColor, tint);
        QFETCH(int, side);
        // Another tint of the same symbol first, at the same size.
        SymbolIcons::icon(symbol, QColor(0x80, 0x40, 0x20)).pixmap(side, side);
        const QImage drawn =
            SymbolIcons::icon(symbol, tint).pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);

        QFile file(QStringLiteral(":/symbols/%1.svg").arg(symbol));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QSvgRenderer renderer(file.readAll().replace("currentColor", tint.name().toLatin1()));
        QVERIFY(renderer.isValid());
        QImage expected(side, side, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        QPainter painter(&expected);
        renderer.render(&painter);
        painter.end();
        expected = expected.convertToFormat(QImage::Format_ARGB32);

        QCOMPARE(drawn.size(), expected.size());
        int covered = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QColor got = drawn.pixelColor(x, y);
                const QColor want = expected.pixelColor(x, y);
                covered += want.alpha() > 0;
                // Colour is meaningless where nothing is drawn.
                const int colourSlack = want.alpha() < 16 ? 255 : 2;
                QVERIFY2(std::abs(got.alpha() - want.alpha()) <= 1 && std::abs(got.red() - want.red()) <= colourSlack
                             && std::abs(got.green() - want.green()) <= colourSlack
                             && std::abs(got.blue() - want.blue()) <= colourSlack,
                         qPrintable(QStringLiteral("at %1,%2: %3 where the SVG draws %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(got.name(QColor::HexArgb), want.name(QColor::HexArgb))));
            }
        }
        QVERIFY(covered > 0);
    }

    void anUnknownSymbolDrawsNothing()
    {
        QVERIFY(!SymbolIcons::has(QStringLiteral("no.such.symbol")));
        QVERIFY(SymbolIcons::icon(QStringLiteral("no.such.symbol")).isNull());
    }

    void theIconSetLicenceShipsWithTheIcons()
    {
        QFile licence(QStringLiteral(":/licenses/tabler-icons.txt"));
        QVERIFY(licence.open(QIODevice::ReadOnly));
        QVERIFY(licence.readAll().contains("MIT License"));
    }
};

QTEST_MAIN(TestSymbolIcons)
#include "TestSymbolIcons.moc"
