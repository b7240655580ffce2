#include "model/BackgroundWork.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThreadPool>

namespace {

QThreadPool &threads()
{
    static QThreadPool pool;
    return pool;
}

QCoreApplication *waitedBy = nullptr;
QMutex waitedByLock;

// Work handed over during the application's life ends with it, as it did on
// Qt's own pool: a task that reaches back to an object of the application
// never runs after the application is gone.
void waitForTheWork()
{
    threads().waitForDone();
    const QMutexLocker locked(&waitedByLock);
    waitedBy = nullptr;
}

} // namespace

QThreadPool *BackgroundWork::pool()
{
    QThreadPool &pool = threads();
    const QMutexLocker locked(&waitedByLock);
    if (QCoreApplication *application = QCoreApplication::instance(); application && waitedBy != application) {
        waitedBy = application;
        if (pool.objectName().isEmpty())
            pool.setObjectName(QStringLiteral("BackgroundWork"));
        qAddPostRoutine(waitForTheWork);
    }
    return &pool;
}
