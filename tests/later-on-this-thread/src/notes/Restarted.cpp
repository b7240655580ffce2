#include <QTimer>

#include <chrono>

using namespace std::chrono_literals;

void restart(QTimer &timer)
{
    timer.start(0ms);
    QTimer::singleShot(std::chrono::milliseconds(0), &timer, [] {});
}

// Not later on this thread: a real delay.
void delay(QTimer &timer)
{
    timer.start(10);
    QTimer::singleShot(100, &timer, [] {});
}
