// A slice with a limit of its own: the check names it.
#include <QElapsedTimer>

int filterOn(int count, qint64 budgetNs)
{
    QElapsedTimer clock;
    clock.start();
    int i = 0;
    while (i < count && budgetNs > clock.nsecsElapsed())
        ++i;
    return i;
}
