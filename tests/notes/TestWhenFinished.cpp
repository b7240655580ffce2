#include "model/WhenFinished.h"

#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <memory>

class TestWhenFinished : public QObject
{
    Q_OBJECT

private slots:
    // Work that finishes on a pool thread just as its result is asked for on
    // the context's thread, over and over: every answer comes exactly once,
    // and nothing starts a promise twice (which crashed the process).
    void everyResultArrivesOnceWhileTheWorkFinishesMeanwhile()
    {
        QThreadPool pool;
        pool.setMaxThreadCount(4);
        QObject context;
        constexpr int rounds = 200000;
        std::vector<int> heard(rounds, 0);
        for (int i = 0; i < rounds; ++i) {
            whenFinished(QtConcurrent::run(&pool, [i] { return i; }), &context, [&heard](int at) { ++heard[at]; });
            if (i % 64 == 0)
                QCoreApplication::processEvents();
        }
        pool.waitForDone();
        QTRY_VERIFY(std::all_of(heard.begin(), heard.end(), [](int times) { return times != 0; }));
        QCoreApplication::processEvents();
        QVERIFY(std::all_of(heard.begin(), heard.end(), [](int times) { return times == 1; }));
    }

    // Nothing is heard of work whose asker is gone, that was cancelled, or
    // that ended without a result; the answer comes on the asker's thread.
    // Whoever waits for the end is never left waiting: it is there once the
    // answer has been heard, and cancelled when none was.
    void theAnswerComesOnlyWhenThereIsOneAndSomebodyToHearIt_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("heard");
        QTest::newRow("a result") << QStringLiteral("result") << true;
        QTest::newRow("cancelled") << QStringLiteral("cancel") << false;
        QTest::newRow("no result") << QStringLiteral("empty") << false;
        QTest::newRow("the asker gone") << QStringLiteral("gone") << false;
    }

    void theAnswerComesOnlyWhenThereIsOneAndSomebodyToHearIt()
    {
        QFETCH(QString, ending);
        QFETCH(bool, heard);
        QPromise<int> promise;
        auto context = std::make_unique<QObject>();
        int answers = 0;
        const QThread *answeredOn = nullptr;
        const QFuture<void> ended = whenFinished(promise.future(), context.get(), [&](int) {
            ++answers;
            answeredOn = QThread::currentThread();
            QVERIFY(!ended.isFinished());
        });
        promise.start();
        std::thread worker([&] {
            if (ending == QLatin1String("result") || ending == QLatin1String("gone"))
                promise.addResult(7);
            else if (ending == QLatin1String("cancel"))
                promise.future().cancel();
            promise.finish();
        });
        worker.join();
        if (ending == QLatin1String("gone"))
            context.reset();
        // Heard in a later turn: how many a stretch of time holds is the machine's.
        if (heard) {
            QTRY_COMPARE(answers, 1);
            QCOMPARE(answeredOn, QThread::currentThread());
        }
        QTest::qWait(50);
        QCOMPARE(answers, heard ? 1 : 0);
        QTRY_VERIFY(ended.isFinished());
        QCOMPARE(ended.isCanceled(), !heard);
    }

    // Someone waiting on what the answer makes of a result gets it once it is
    // made, and is never left waiting: the answer ends cancelled whenever
    // there is nothing to make it of or nobody to make it.
    void theAnswerMadeOfAResultIsWaitedFor_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("answerAFuture");
        QTest::addColumn<int>("answer"); // -1: cancelled
        for (const bool future : {false, true}) {
            const char *kind = future ? "answering a future" : "answering a value";
            QTest::addRow("%s: a result", kind) << QStringLiteral("result") << future << 8;
            QTest::addRow("%s: cancelled", kind) << QStringLiteral("cancel") << future << -1;
            QTest::addRow("%s: no result", kind) << QStringLiteral("empty") << future << -1;
            QTest::addRow("%s: the asker gone", kind) << QStringLiteral("gone") << future << -1;
        }
        QTest::newRow("answering a future that is cancelled") << QStringLiteral("inner cancel") << true << -1;
    }

    void theAnswerMadeOfAResultIsWaitedFor()
    {
        QFETCH(QString, ending);
        QFETCH(bool, answerAFuture);
        QFETCH(int, answer);
        QPromise<int> promise;
        auto context = std::make_unique<QObject>();
        QThreadPool pool;
        const auto made = [&]() -> QFuture<int> {
            if (!answerAFuture)
                return answerWhenFinished(promise.future(), context.get(), [](int value) { return value + 1; });
            return answerWhenFinished(promise.future(), context.get(), [&pool, ending](int value) {
                if (ending != QLatin1String("inner cancel"))
                    return QtConcurrent::run(&pool, [value] { return value + 1; });
                QPromise<int> cancelled;
                cancelled.start();
                cancelled.future().cancel();
                cancelled.finish();
                return cancelled.future();
            });
        }();
        promise.start();
        if (ending == QLatin1String("cancel"))
            promise.future().cancel();
        else if (ending != QLatin1String("empty"))
            promise.addResult(7);
        promise.finish();
        if (ending == QLatin1String("gone"))
            context.reset();
        QTRY_VERIFY(made.isFinished());
        QCOMPARE(made.isCanceled(), answer < 0);
        if (answer >= 0)
            QCOMPARE(made.result(), answer);
    }
};

QTEST_GUILESS_MAIN(TestWhenFinished)
#include "TestWhenFinished.moc"
