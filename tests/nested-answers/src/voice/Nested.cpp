#include "model/WhenFinished.h"

QFuture<int> twice(QFuture<int> work, QObject *context)
{
    return answerWhenFinished(answerWhenFinished(work, context, [](int value) { return value + 1; }), context,
                              [](int value) { return value * 2; });
}

QFuture<int> overLines(QFuture<int> work, QObject *context)
{
    return answerWhenFinished<int>(std::move(answerWhenFinished(work, context, [](int value) { return value; })),
                                   context, [](int value) { return value; });
}

// One answer, going on to a second executor, is no nesting.
QFuture<int> once(QFuture<int> work, QObject *context)
{
    return answerWhenFinished(work, context, [](int value) { return value; });
}
