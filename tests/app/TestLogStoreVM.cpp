#include "app/LogStoreVM.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// The in-app log: "[time] text" entries in memory and in a file of this run only.
class TestLogStoreVM : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The locale's time of day with seconds: "15:04:05" or "3:04:05 PM".
    static QString stamp() { return QStringLiteral("\\[\\d{1,2}:\\d{2}:\\d{2}(\\s?[AaPp]\\.?[Mm]\\.?)?\\] "); }

private slots:
    void aNewStoreStartsAnEmptyFile()
    {
        const QString folder = m_dir.filePath(QStringLiteral("log"));
        QVERIFY(QDir().mkpath(folder));
        QFile old(folder + QStringLiteral("/app.log"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier run\n");
        old.close();

        LogStoreVM log(QStringLiteral("app.log"), folder);
        QCOMPARE(log.logFileURL(), folder + QStringLiteral("/app.log"));
        QVERIFY(QFile::exists(log.logFileURL()));
        QCOMPARE(read(log.logFileURL()), QByteArray());

        LogStoreVM fresh(QStringLiteral("app.log"), m_dir.filePath(QStringLiteral("new/log")));
        QVERIFY(QFile::exists(fresh.logFileURL()));
    }

    void entriesKeepTheTextAsGiven_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("line with its break") << QStringLiteral("hello\n");
        QTest::newRow("three lines, one entry") << QStringLiteral("one\ntwo\nthree");
        QTest::newRow("blanks kept") << QStringLiteral("  padded  ");
        QTest::newRow("non-latin") << QStringLiteral("héllo 😀");
    }

    void entriesKeepTheTextAsGiven()
    {
        QFETCH(QString, message);
        LogStoreVM log(QStringLiteral("app.log"), m_dir.filePath(QStringLiteral("entries")));
        log.append(message);
        // The file has it when append returns; the list a turn later.
        const QString written = QString::fromUtf8(read(log.logFileURL()));
        QVERIFY2(QRegularExpression(QStringLiteral("^") + stamp() + QRegularExpression::escape(message)
                                    + QStringLiteral("\\n$"))
                     .match(written)
                     .hasMatch(),
                 qPrintable(written));
        QCOMPARE(log.messages(), QStringList());
        QTRY_COMPARE(log.messages().size(), 1);
        QCOMPARE(log.messages().first() + QLatin1Char('\n'), written);
    }

    void entriesKeepTheirOrder()
    {
        LogStoreVM log(QStringLiteral("app.log"), m_dir.filePath(QStringLiteral("order")));
        for (int i = 0; i < 5; ++i)
            log.append(QString::number(i));
        QTRY_COMPARE(log.messages().size(), 5);
        const QStringList lines = QString::fromUtf8(read(log.logFileURL())).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines, log.messages());
        for (int i = 0; i < 5; ++i)
            QVERIFY(log.messages().at(i).endsWith(QStringLiteral("] ") + QString::number(i)));
    }

    // Whatever the process prints, the list keeps its newest entries within a
    // bound, and the file moves aside when full, the newest entries in the file
    // and those before them in the one it moved to.
    void neitherTheListNorTheFileGrowsWithoutEnd()
    {
        const QString folder = m_dir.filePath(QStringLiteral("bounded"));
        QVERIFY(QDir().mkpath(folder));
        QFile old(folder + QStringLiteral("/app.log.1"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier run\n");
        old.close();
        LogStoreVM log(QStringLiteral("app.log"), folder);
        QVERIFY(!QFile::exists(log.rotatedFileURL()));
        const QString filler(64 * 1024, QLatin1Char('x'));
        const int entries = int(LogStoreVM::maxFileBytes / filler.size()) * 3 / 2;
        for (int i = 0; i < entries; ++i)
            log.append(QStringLiteral("entry %1 ").arg(i) + filler);
        QTRY_VERIFY(!log.messages().isEmpty()
                    && log.messages().last().contains(QStringLiteral("entry %1 ").arg(entries - 1)));

        qsizetype kept = 0;
        for (const QString &message : log.messages())
            kept += message.size();
        QVERIFY2(kept <= LogStoreVM::maxKeptCharacters, qPrintable(QString::number(kept)));
        QVERIFY(kept > LogStoreVM::maxKeptCharacters - 2 * filler.size());
        const QByteArray file = read(log.logFileURL());
        const QByteArray rotated = read(log.rotatedFileURL());
        QVERIFY2(file.size() <= LogStoreVM::maxFileBytes, qPrintable(QString::number(file.size())));
        QVERIFY2(rotated.size() <= LogStoreVM::maxFileBytes, qPrintable(QString::number(rotated.size())));
        QVERIFY(file.contains("] entry " + QByteArray::number(entries - 1) + ' '));
        // The first entry in the file follows the last one moved aside.
        const QList<QByteArray> rotatedLines = rotated.trimmed().split('\n');
        const QByteArray lastMoved = rotatedLines.last();
        const qsizetype at = lastMoved.indexOf("] entry ") + 8;
        const int number = lastMoved.mid(at, lastMoved.indexOf(' ', at) - at).toInt();
        QVERIFY(file.startsWith('['));
        QVERIFY(file.left(file.indexOf('\n')).contains("] entry " + QByteArray::number(number + 1) + ' '));
    }

    // A folder that cannot be made (a file stands in its place).
    void withoutAFileEntriesStillAccumulate()
    {
        const QString blocker = m_dir.filePath(QStringLiteral("blocked"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        LogStoreVM log(QStringLiteral("app.log"), blocker);
        log.append(QStringLiteral("kept"));
        QTRY_COMPARE(log.messages().size(), 1);
        QVERIFY(!QFileInfo(log.logFileURL()).exists());
    }
};

QTEST_GUILESS_MAIN(TestLogStoreVM)
#include "TestLogStoreVM.moc"
