#include "notes/NoteWorkQueue.h"

#include <QThreadPool>

namespace {

void makeSerial(QThreadPool &queue, const char *name)
{
    queue.setMaxThreadCount(1);
    queue.setObjectName(QLatin1String(name));
}

} // namespace

QThreadPool *NoteWorkQueue::pool()
{
    // Destroyed at exit, which waits for the task at hand: a file being written
    // is finished rather than cut off.
    static QThreadPool queue;
    static const bool configured = (makeSerial(queue, "NoteWorkQueue"), true);
    Q_UNUSED(configured);
    return &queue;
}
