#include "ui/common/SymbolIcons.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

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
