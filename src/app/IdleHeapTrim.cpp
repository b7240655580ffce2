#include "app/IdleHeapTrim.h"

#include <QCoreApplication>
#include <QEvent>

#ifdef __GLIBC__
#include <malloc.h>
#endif

IdleHeapTrim::IdleHeapTrim(int quietMs, QObject *parent)
    : QObject(parent)
    , m_quietMs(quietMs)
{
    m_wait.setSingleShot(true);
    connect(&m_wait, &QTimer::timeout, this, &IdleHeapTrim::quietEnough);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

IdleHeapTrim::~IdleHeapTrim()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

// What a person's use brings; timers are left out, as a meter or a blinking
// cursor ticks on while the person is away.
bool IdleHeapTrim::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::UpdateRequest:
    case QEvent::Paint:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::DeferredDelete:
        break;
    default:
        if (!event->isInputEvent())
            return QObject::eventFilter(watched, event);
    }
    m_sinceActivity.start();
    if (!m_wait.isActive())
        m_wait.start(m_quietMs);
    return QObject::eventFilter(watched, event);
}

void IdleHeapTrim::quietEnough()
{
    const qint64 quietFor = m_sinceActivity.elapsed();
    if (quietFor < m_quietMs) {
        m_wait.start(int(m_quietMs - quietFor));
        return;
    }
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    ++m_trims;
}
