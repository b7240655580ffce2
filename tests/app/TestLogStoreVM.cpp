#include "app/LogStoreVM.h"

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
