// A slice with a limit of its own: the check names it.
#include <QElapsedTimer>

void layOutAhead(int count)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        if (clock.elapsed() >= 2)
            return;
    }
}
