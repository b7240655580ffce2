#include "ui/timeline/TimelineScreenHold.h"

#include "ui/timeline/MessageBubbleDelegate.h"
#include "ui/timeline/TimelineListModel.h"

#include <QListView>

#include <utility>

TimelineScreenHold::TimelineScreenHold(QListView &view, const TimelineListModel &model,
                                       const MessageBubbleDelegate &delegate)
    : m_view(view)
    , m_model(model)
    , m_delegate(delegate)
{
}

void TimelineScreenHold::hold()
{
    if (m_holds++ > 0)
        return;
    m_held = shownRows();
    // Not setUpdatesEnabled(): enabling them again repaints the whole
    // viewport. Held, the viewport ignores update() and scroll() alike, so the
    // pixels stay as they were painted, and a layout of the list (which
    // repaints everything) or a scroll there and back costs no paint.
    m_view.viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
}

void TimelineScreenHold::release()
{
    if (--m_holds > 0)
        return;
    m_view.viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
    if (shownRows() != std::exchange(m_held, {}))
        m_view.viewport()->update();
}

QList<TimelineScreenHold::ShownRow> TimelineScreenHold::shownRows() const
{
    QList<ShownRow> shown;
    const QRect screen = m_view.viewport()->rect();
    const QModelIndex first = m_view.indexAt(QPoint(screen.width() / 2, 0));
    for (int row = first.isValid() ? first.row() : 0; row < m_model.rowCount(); ++row) {
        const QModelIndex index = m_model.index(row);
        const QRect rect = m_view.visualRect(index);
        if (rect.top() >= screen.height())
            break;
        if (!rect.intersects(screen))
            continue;
        // Looking must not lay a row out: a layout made here would pass for
        // the one its height in the table was taken from.
        const Note *note = m_model.noteAt(row);
        shown.append({note ? note->id : QUuid(), note ? QDate() : m_model.dayAt(row),
                      note ? m_delegate.laidOut(m_model, *note) : nullptr, rect});
    }
    return shown;
}
