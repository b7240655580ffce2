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
        whenFinished(promise.future(), context.get(), [&](int) {
            ++answers;
            answeredOn = QThread::currentThread();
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
        QTest::qWait(50);
        QCOMPARE(answers, heard ? 1 : 0);
        if (heard)
            QCOMPARE(answeredOn, QThread::currentThread());
    }
};

QTEST_GUILESS_MAIN(TestWhenFinished)
#include "TestWhenFinished.moc"
