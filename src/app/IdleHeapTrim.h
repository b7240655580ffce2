#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Gives the heap's free pages back to the system once the person has paused.
// glibc returns only the free memory at the top of an arena by itself: pages
// freed below a block still in use stay resident, and as one closed screen's
// holes are not quite where the next screen's blocks fit, the resident set
// ratchets up over hours of use while the memory in use stays flat. After a
// spell of activity (input, drawing, a window shown, hidden or closed, an
// object let go) and `quietMs` without any, the free pages of every arena go
// back. Nothing wakes the process while it is idle: the wait starts with the
// next activity.
class IdleHeapTrim : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultQuietMs = 500;

    explicit IdleHeapTrim(int quietMs = defaultQuietMs, QObject *parent = nullptr);
    ~IdleHeapTrim() override;

    bool isWaiting() const { return m_wait.isActive(); }
    int trimCount() const { return m_trims; }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void quietEnough();

    int m_quietMs;
    QElapsedTimer m_sinceActivity;
    QTimer m_wait;
    int m_trims = 0;
};
