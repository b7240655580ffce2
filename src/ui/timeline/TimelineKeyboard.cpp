#include "ui/timeline/TimelineKeyboard.h"

#include "notes/ContentViewModel.h"
#include "ui/timeline/MessageBubbleDelegate.h"
#include "ui/timeline/TimelineListModel.h"

#include <QListView>
#include <QScrollBar>

TimelineKeyboard::TimelineKeyboard(QListView &view, const ContentViewModel &content, const TimelineListModel &model,
                                   MessageBubbleDelegate &delegate, TimelineWindow &window)
    : m_view(view)
    , m_content(content)
    , m_model(model)
    , m_delegate(delegate)
    , m_window(window)
{
}

QModelIndex TimelineKeyboard::noteBeside(int step) const
{
    const QModelIndex current = m_view.currentIndex();
    if (!current.isValid())
        return shownNoteIndex();
    int row = current.row() + step;
    while (row >= 0 && row < m_model.rowCount() && m_model.rowKind(row) != TimelineListModel::RowKind::note)
        row += step;
    return row >= 0 && row < m_model.rowCount() ? m_model.index(row) : current;
}

bool TimelineKeyboard::isShown(const QModelIndex &index) const
{
    return index.isValid() && m_view.viewport()->rect().intersects(m_view.visualRect(index));
}

QModelIndex TimelineKeyboard::shownNoteIndex() const
{
    for (int row = m_model.rowCount() - 1; row >= 0; --row) {
        const QModelIndex index = m_model.index(row);
        if (m_view.visualRect(index).top() >= m_view.viewport()->height())
            continue;
        if (m_view.visualRect(index).bottom() < 0)
            break;
        if (m_model.rowKind(row) == TimelineListModel::RowKind::note)
            return index;
    }
    return {};
}

std::optional<TimelineKeyboard::MenuPlace> TimelineKeyboard::rowMenuPlace()
{
    QModelIndex current = m_view.currentIndex();
    if (!isShown(current) || m_model.rowKind(current.row()) != TimelineListModel::RowKind::note) {
        current = shownNoteIndex();
        if (!current.isValid())
            return std::nullopt;
        m_view.setCurrentIndex(current);
    }
    const MessageBubbleLayout *l = m_delegate.layout(current);
    if (!l)
        return std::nullopt;
    // At the bubble, where a right click would open the same menu; a bubble
    // taller than the screen gets it where it shows.
    const QRect row = m_view.visualRect(current);
    const QRectF bubble = l->bubbleRect.translated(row.topLeft()).intersected(QRectF(m_view.viewport()->rect()));
    return MenuPlace{l->noteId, m_view.viewport()->mapToGlobal(bubble.center().toPoint())};
}

void TimelineKeyboard::pageBy(int direction)
{
    QScrollBar *bar = m_view.verticalScrollBar();
    // A line of the old page stays on screen to read on from.
    const int step = std::max(bar->singleStep(), m_view.viewport()->height() - bar->singleStep());
    bar->setValue(bar->value() + direction * step);
    const QModelIndex centre = m_view.indexAt(QPoint(m_view.viewport()->width() / 2, m_view.viewport()->height() / 2));
    if (centre.isValid() && m_model.rowKind(centre.row()) == TimelineListModel::RowKind::note)
        m_view.setCurrentIndex(centre);
    else if (!isShown(m_view.currentIndex()))
        m_view.setCurrentIndex(shownNoteIndex());
}

void TimelineKeyboard::goToEnd(TimelineWindow::Edge edge)
{
    const QList<Note> &notes = m_content.filteredNotes();
    if (notes.isEmpty())
        return;
    m_window.showTimelinePosition(0, edge);
    m_window.syncTimelineBar();
    const Note &note = edge == TimelineWindow::Edge::top ? notes.last() : notes.first();
    m_view.setCurrentIndex(m_model.index(m_model.rowOfNote(note.id)));
}

void TimelineKeyboard::focusFirstCheck(const QModelIndex &current)
{
    const MessageBubbleLayout *l = current.isValid() ? m_delegate.layout(current) : nullptr;
    if (l && !l->checks.isEmpty() && m_delegate.focusedCheckNote() != l->noteId)
        m_delegate.setFocusedCheck(l->noteId, l->checks.first().lineIndex);
    else if (!l || l->checks.isEmpty())
        m_delegate.setFocusedCheck({}, -1);
}

void TimelineKeyboard::moveCheckFocus(int step)
{
    const QModelIndex current = m_view.currentIndex();
    const MessageBubbleLayout *l = current.isValid() ? m_delegate.layout(current) : nullptr;
    if (!l || l->checks.isEmpty())
        return;
    int at = 0;
    for (int i = 0; i < l->checks.size(); ++i) {
        if (m_delegate.focusedCheckNote() == l->noteId && l->checks.at(i).lineIndex == m_delegate.focusedCheckLine())
            at = i + step;
    }
    at = std::clamp(at, 0, int(l->checks.size()) - 1);
    m_delegate.setFocusedCheck(l->noteId, l->checks.at(at).lineIndex);
    m_view.viewport()->update(m_view.visualRect(current));
}
