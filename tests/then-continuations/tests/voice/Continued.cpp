#include <QFuture>

// A test mapping a result with a continuation through a pointer to the
// future: what the check must find.
QFuture<int> doubled(const QFuture<int> *work)
{
    // Without a context, on whichever thread the work finishes.
    return work->then([](int value) { return 2 * value; });
}
