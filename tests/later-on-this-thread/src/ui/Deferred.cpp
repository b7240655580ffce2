#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

class Deferred : public QObject
{
public:
    void shot()
    {
        QTimer::singleShot(0, this, [] {});
    }
    void timer()
    {
        m_timer.setInterval(0);
        m_timer.start();
    }
    void queued()
    {
        QMetaObject::invokeMethod(
            this, [] {}, Qt::QueuedConnection);
    }
    void queuedOverLines()
    {
        QPointer<Deferred> self(this);
        QMetaObject::invokeMethod(
            self, [] {}, Qt::QueuedConnection);
    }
    // From a worker: a post, and it says so.
    void posted()
    {
        // Called from another thread: a post to this object.
        QMetaObject::invokeMethod(
            this, [] {}, Qt::QueuedConnection);
    }

private:
    QTimer m_timer;
};
