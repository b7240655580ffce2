#include "app/LogCapture.h"
#include "app/LogStoreVM.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// What the process prints, on its way into the in-app log: one entry per line,
// each with its time, however the pipe happened to cut the output.
class TestLogCapture : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    static void print(const QByteArray &bytes)
    {
        // One write: the pipe hands it to the reader in one piece.
        QCOMPARE(::write(STDOUT_FILENO, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }

    // The entries that hold `marker`; the test's own output is captured too.
    static QStringList entriesWith(const LogStoreVM &log, const QString &marker)
    {
        return log.messages().filter(marker);
    }

    static void checkEntries(const QStringList &entries, const QStringList &lines)
    {
        QCOMPARE(entries.size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QRegularExpression whole(QStringLiteral("^\\[\\d{1,2}:\\d{2}:\\d{2}(\\s?[AaPp]\\.?[Mm]\\.?)?\\] ")
                                           + QRegularExpression::escape(lines.at(i)) + QStringLiteral("\\n?$"));
            QVERIFY2(whole.match(entries.at(i)).hasMatch(), qPrintable(entries.at(i)));
        }
    }

private slots:
    void eachLineIsAnEntryWithItsTime_data()
    {
        QTest::addColumn<bool>("heldForTheStore");
        QTest::newRow("store already there") << false;
        QTest::newRow("held until the store comes") << true;
    }

    void eachLineIsAnEntryWithItsTime()
    {
        QFETCH(bool, heldForTheStore);
        LogStoreVM log(QStringLiteral("app.log"), m_dir.filePath(QString::number(heldForTheStore)));
        LogCapture capture;
        QVERIFY(capture.start());
        if (!heldForTheStore)
            capture.setLogStore(&log);

        print("@1 TrayIcon: Set the application's logo icon\n@2 TrayIcon: Item configured\n");
        print("@3 half of a line ");
        QTest::qWait(20);
        print("and the rest\n");
        if (heldForTheStore)
            capture.setLogStore(&log);

        QTRY_COMPARE(entriesWith(log, QStringLiteral("@")).size(), 3);
        checkEntries(entriesWith(log, QStringLiteral("@")),
                     {QStringLiteral("@1 TrayIcon: Set the application's logo icon"),
                      QStringLiteral("@2 TrayIcon: Item configured"), QStringLiteral("@3 half of a line and the rest")});
    }
};

QTEST_MAIN(TestLogCapture)
#include "TestLogCapture.moc"
