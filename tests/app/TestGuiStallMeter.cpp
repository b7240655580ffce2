#include "app/GuiStallMeter.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

// The meter sees a blocked event loop as one long gap, and tells each new longest
// gap as it happens, so that a process killed later has already reported it.
class TestGuiStallMeter : public QObject
{
    Q_OBJECT

    static void turnLoop(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

private slots:
    void blockedLoopIsToldAsItHappens()
    {
        GuiStallMeter meter;
        QSignalSpy grew(&meter, &GuiStallMeter::longestStallGrew);
        meter.start();
        turnLoop(30);
        // Far above anything a loaded machine adds to a turn, so the figures below
        // cannot be another gap's.
        QThread::msleep(400);
        turnLoop(30);

        // Told before the meter stops, as a killed process would have printed it.
        QVERIFY(!grew.isEmpty());
        const double told = grew.last().at(0).toDouble();
        QVERIFY2(told >= 395, qPrintable(QString::number(told)));
        QVERIFY(meter.longestStallMs() >= told && meter.longestStallMs() < told + 1);
        double previous = 0;
        for (const QList<QVariant> &signal : std::as_const(grew)) {
            QVERIFY(signal.at(0).toDouble() >= previous + 1 || previous == 0);
            previous = signal.at(0).toDouble();
        }

        // A shorter block later is no new longest stall.
        const qsizetype toldBefore = grew.size();
        QThread::msleep(20);
        turnLoop(30);
        meter.stop();
        QCOMPARE(grew.size(), toldBefore);
        QVERIFY(meter.longestStallMs() < told + 1);
    }

    void resetForgetsEarlierStalls()
    {
        GuiStallMeter meter;
        QSignalSpy grew(&meter, &GuiStallMeter::longestStallGrew);
        meter.start();
        QThread::msleep(400);
        turnLoop(20);
        meter.reset();
        turnLoop(20);
        QVERIFY2(meter.longestStallMs() < 395, qPrintable(QString::number(meter.longestStallMs())));
        // A stall after the reset is told again even though it is shorter than the forgotten one.
        grew.clear();
        QThread::msleep(150);
        turnLoop(20);
        QVERIFY(!grew.isEmpty());
        QVERIFY(grew.last().at(0).toDouble() >= 145);
        meter.stop();
    }

    // A stall past the tracing threshold says where the thread stood (here inside
    // QThread::msleep, whose name the process's symbols give); a short one says nothing.
    void longStallsSayWhereTheThreadWas_data()
    {
        QTest::addColumn<int>("blockMs");
        QTest::addColumn<bool>("traced");
        QTest::newRow("past the threshold") << 350 << true;
        QTest::newRow("well under it") << 5 << false;
    }

    void longStallsSayWhereTheThreadWas()
    {
        QFETCH(int, blockMs);
        QFETCH(bool, traced);
        GuiStallMeter meter;
        meter.traceStallsLongerThan(std::chrono::milliseconds(100));
        QSignalSpy where(&meter, &GuiStallMeter::longestStallTraced);
        meter.start();
        turnLoop(30);
        QThread::msleep(blockMs);
        turnLoop(30);
        meter.stop();

        QCOMPARE(!where.isEmpty(), traced);
        if (!traced)
            return;
        const QStringList stacks = where.last().at(1).toStringList();
        QVERIFY(!stacks.isEmpty());
        for (const QString &stack : stacks) {
            QVERIFY2(stack.startsWith(QLatin1String("at ")), qPrintable(stack));
            QVERIFY2(stack.contains(QLatin1String("QThread::msleep")), qPrintable(stack));
        }
        QVERIFY(where.last().at(0).toDouble() >= blockMs - 5);
    }
};

QTEST_GUILESS_MAIN(TestGuiStallMeter)
#include "TestGuiStallMeter.moc"
