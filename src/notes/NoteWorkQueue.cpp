#include "notes/NoteWorkQueue.h"

#include <QThreadPool>

QThreadPool *NoteWorkQueue::pool()
{
    // Destroyed at exit, which waits for the task at hand: a file being written
    // is finished rather than cut off.
    static QThreadPool queue;
    static const bool configured = [] {
        queue.setMaxThreadCount(1);
        queue.setObjectName(QStringLiteral("NoteWorkQueue"));
        return true;
    }();
    Q_UNUSED(configured);
    return &queue;
}
