#include "model/BackgroundWork.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

// The application's own work off the GUI thread keeps out of Qt's global pool,
// where the raster engine's parts of a paint wait their turn, and ends with the
// application that handed it over, as it did on Qt's pool.
class TestBackgroundWork : public QObject
{
    Q_OBJECT

private slots:
    void workEndsWithEachApplication()
    {
        for (int round = 0; round < 2; ++round) {
            std::atomic<bool> done = false;
            QSemaphore started;
            {
                int argc = 1;
                char name[] = "TestBackgroundWork";
                char *argv[] = {name, nullptr};
                QCoreApplication application(argc, argv);
                QThreadPool *pool = BackgroundWork::pool();
                QVERIFY(pool != QThreadPool::globalInstance());
                pool->start([&started, &done] {
                    started.release();
                    // Long enough that only a wait for it finds it done.
                    QThread::msleep(300);
                    done = true;
                });
                started.acquire();
                QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
            }
            QVERIFY2(done, qPrintable(QStringLiteral("round %1: the work outlived its application").arg(round + 1)));
        }
    }
};

QTEST_APPLESS_MAIN(TestBackgroundWork)
#include "TestBackgroundWork.moc"
