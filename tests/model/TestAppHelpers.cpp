#include "model/Bundle.h"
#include "model/Color.h"
#include "model/FileUtils.h"
#include "model/SystemSettingUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestAppHelpers : public QObject
{
    Q_OBJECT
private slots:
    void colorFromHex_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("six digits with hash") << "#007AFF" << QColor(0, 122, 255, 255);
        QTest::newRow("lower case") << "007aff" << QColor(0, 122, 255, 255);
        QTest::newRow("three digits") << "F00" << QColor(255, 0, 0, 255);
        QTest::newRow("three digits doubled") << "#1a2" << QColor(0x11, 0xAA, 0x22, 255);
        QTest::newRow("eight digits, alpha first") << "80FF0000" << QColor(255, 0, 0, 128);
        QTest::newRow("five digits") << "#12345" << QColor(0, 0, 0, 255);
        QTest::newRow("lone hash") << "#" << QColor(0, 0, 0, 255);
        QTest::newRow("empty") << "" << QColor(0, 0, 0, 255);
        QTest::newRow("six unreadable letters") << "GGGGGG" << QColor(0, 0, 0, 255);
        QTest::newRow("reading stops at a bad digit") << "12G456" << QColor(0, 0, 0x12, 255);
        QTest::newRow("0x prefix counts as characters") << "0x1234" << QColor(0, 0x12, 0x34, 255);
        QTest::newRow("punctuation trimmed at both ends") << " (#00FF00); " << QColor(0, 255, 0, 255);
        QTest::newRow("inner blank kept") << "00 FF00" << QColor(0, 0, 0, 255);
        QTest::newRow("seven characters") << "#007AFF0" << QColor(0, 0, 0, 255);
    }
    void colorFromHex()
    {
        QFETCH(QString, hex);
        QFETCH(QColor, expected);
        const QColor color = Color::fromHex(hex);
        QCOMPARE(color, color.toRgb());
        QCOMPARE(color.rgba(), expected.rgba());
    }

    void appDataFolders()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.path()));
        const auto data = FileUtils::appDataDirectory();
        QVERIFY(data);
        QCOMPARE(*data, root.filePath(QStringLiteral("Quillovane/data")));
        QVERIFY(QFileInfo(*data).isDir());

        const auto first = FileUtils::appDataSubdirectory(QStringLiteral("recordings"));
        const auto second = FileUtils::appDataSubdirectory(QStringLiteral("recordings"));
        QVERIFY(first && second);
        QCOMPARE(*first, root.filePath(QStringLiteral("Quillovane/data/recordings")));
        QCOMPARE(*second, *first);
        QVERIFY(QFileInfo(*first).isDir());
    }

    void appDataFolderThatCannotBeMadeFails()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.path()));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("Quillovane"))));
        QFile blocker(root.filePath(QStringLiteral("Quillovane/data")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        const auto data = FileUtils::appDataDirectory();
        QVERIFY(!data);
        QVERIFY(!data.error().description().isEmpty());
        QVERIFY(!FileUtils::appDataSubdirectory(QStringLiteral("log")));
        QVERIFY(QFileInfo(blocker.fileName()).isFile());
    }

    void versionTexts()
    {
        QCOMPARE(Bundle::infoText(nullptr), QStringLiteral("Unknown"));
        QCOMPARE(Bundle::infoText(""), QStringLiteral("Unknown"));
        QCOMPARE(Bundle::infoText("42"), QStringLiteral("42"));
        QVERIFY(!Bundle::appVersion().isEmpty());
        QVERIFY(Bundle::appVersion() != QStringLiteral("Unknown"));
        // The build always records a number, so About never says "Unknown".
        bool isNumber = false;
        Bundle::buildNumber().toULongLong(&isNumber);
        QVERIFY2(isNumber, qPrintable(Bundle::buildNumber()));
    }

    void microphoneNeedsNoPermission() { QVERIFY(SystemSettingUtil::syncRequestMicrophonePermission()); }
};

QTEST_GUILESS_MAIN(TestAppHelpers)
#include "TestAppHelpers.moc"
