#include <QFuture>
#include <QString>

// Continuations written the ways a formatter or a hurried hand leaves them:
// what the check must find, each on the line it begins.
QFuture<QString> described(QFuture<int> work)
{
    // The break before the parenthesis is the point.
    // clang-format off
    return work.then
        ([](int value) { return QString::number(value); })
        .onFailed([] { return QString(); });
    // clang-format on
}

QFuture<int> kept(QFuture<int> work)
{
    return work.onCanceled([] { return 0; });
}

QFuture<QString> named(QFuture<int> *work)
{
    return work->template then<QString>([](int value) { return QString::number(value); });
}
