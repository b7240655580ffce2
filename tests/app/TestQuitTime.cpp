#include "QuitTime.h"

#include <QProcess>
#include <QtTest>

// A quit's figure leaves out what the machine took from it. A process that lies
// blocked in the kernel at its end, as the application does while its store's
// last writes reach a disk that other programs keep busy, is left out; one that
// runs is not.
class TestQuitTime : public QObject
{
    Q_OBJECT

private slots:
    void blockedInTheKernelIsTheMachines_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("leftOut");
        QTest::newRow("blocked in the kernel") << QStringLiteral("blocked") << true;
        QTest::newRow("waiting for a thread blocked in the kernel") << QStringLiteral("blocked elsewhere") << true;
        QTest::newRow("running") << QStringLiteral("running") << false;
    }
    void blockedInTheKernelIsTheMachines()
    {
        QFETCH(QString, ending);
        QFETCH(bool, leftOut);
        constexpr int endMs = 400;
        QProcess child;
        child.start(QStringLiteral(QUIT_BLOCKED_CHILD), {ending, QString::number(endMs)});
        QVERIFY(child.waitForReadyRead(defaultWaitMs));
        QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));
        const QuitTime quit = QuitTime::of(child, [&child] { child.terminate(); });
        QVERIFY(quit.ended);
        qInfo("%s: %s", qPrintable(ending), qPrintable(quit.figures()));
        if (leftOut)
            QVERIFY2(quit.ownMs() < endMs / 2, qPrintable(quit.figures()));
        else
            QVERIFY2(quit.ownMs() >= endMs - 20, qPrintable(quit.figures()));
    }
};

QTEST_GUILESS_MAIN(TestQuitTime)
#include "TestQuitTime.moc"
