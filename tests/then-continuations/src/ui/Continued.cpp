#include <QFuture>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

// A result brought back by a continuation: what the check must find.
void askInTheBackground(QObject *context)
{
    QtConcurrent::run([] { return 42; }).then(context, [](int answer) { Q_UNUSED(answer); });
}
