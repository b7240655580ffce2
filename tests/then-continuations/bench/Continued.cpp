#include <QEventLoop>
#include <QFuture>

// A benchmark waiting for a result through a continuation: what the check must find.
void waitInALoop(QFuture<void> work)
{
    QEventLoop loop;
    work.then(&loop, [&loop] { loop.quit(); });
    loop.exec();
}
