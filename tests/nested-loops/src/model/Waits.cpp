// The check's fixture: a wait for a keyring job on the caller's thread.
#include <QEventLoop>

void waitForJob(QObject *job)
{
    QEventLoop loop;
    QObject::connect(job, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}
