// The bar over all notes: its numbers, from the heights of the notes outside
// the window (estimated until idle moments measure them) and the list's own
// scroll inside it, and the moves of the window that a drag of it asks for.
#include "ui/timeline/TimelineWindow.h"

#include "notes/FilteredNotes.h"
#include "ui/timeline/MessageBubbleLayout.h"
#include "ui/timeline/TimelineListModel.h"

#include <QScopeGuard>

#include <algorithm>
#include <limits>

void TimelineWindow::followMap()
{
    if ((m_map.isMeasuring() || m_map.isEstimatingWidth()) && !m_measureMap.isPending())
        m_measureMap.ask();
    syncTimelineBar();
}

void TimelineWindow::measureMapSlice()
{
    if (!m_map.measureSlice())
        return;
    m_measureMap.cancel();
    syncTimelineBar();
}

void TimelineWindow::syncTimelineBar()
{
    if (m_rows.isTimelineThumbHeld())
        return;
    const int first = m_slice.firstLoadedIndex();
    const qint64 above = m_map.heightAbove(first + m_slice.loadedNoteCount());
    const qint64 below = m_map.heightBelow(first);
    const auto clamp = [](qint64 v) { return int(std::clamp<qint64>(v, 0, std::numeric_limits<int>::max() / 2)); };
    Scroll timeline;
    timeline.maximum = clamp(above + m_rowScroll.maximum + below);
    timeline.value = std::min(timeline.maximum, clamp(above + m_rowScroll.value));
    timeline.pageStep = m_rowScroll.pageStep;
    timeline.singleStep = m_rowScroll.singleStep;
    m_timelineScroll = timeline;
    m_rows.showTimelineBar(timeline);
}

void TimelineWindow::requestTimelinePosition(int value)
{
    const qint64 inWindow = value - m_map.heightAbove(m_slice.firstLoadedIndex() + m_slice.loadedNoteCount());
    // The ends of the bar as it shows them: while its thumb is held they are
    // those of the moment it was taken.
    const bool atTop = value <= 0;
    const bool atBottom = value >= m_timelineScroll.maximum;
    // Within the rows the list holds, the list scrolls as it always does (and
    // pages neighbouring notes in); further away, the window moves there.
    if (atTop && m_slice.hasOlderNotes())
        showTimelinePosition(value, Edge::top);
    else if (atBottom && m_slice.hasNewerNotes())
        showTimelinePosition(value, Edge::bottom);
    else if (inWindow >= 0 && inWindow <= m_rowScroll.maximum)
        requestRowScroll(int(inWindow));
    else
        showTimelinePosition(value, Edge::none);
    syncTimelineBar();
}

void TimelineWindow::timelineThumbReleased()
{
    syncTimelineBar();
    m_prepare.ask();
}

void TimelineWindow::showTimelinePosition(qint64 position, Edge edge)
{
    const QList<Note> &notes = m_content.filteredNotes();
    if (notes.isEmpty())
        return;
    // The rows at the position replace the ones shown: pixels moved on the
    // way there would only be painted over.
    m_rows.holdScreen();
    const auto release = qScopeGuard([this] { m_rows.releaseScreen(); });
    int index = m_map.noteAt(position);
    if (edge != Edge::none)
        index = edge == Edge::top ? int(notes.size()) - 1 : 0;
    const qint64 into = position - m_map.topOf(index);
    const QUuid id = notes.at(index).id;
    show(m_slice.loadIndex(index));
    const int excess = m_slice.loadedNoteCount() - windowNotes;
    if (excess > 0) {
        // The window grew towards the note: the far side goes.
        if (index - m_slice.firstLoadedIndex() > m_slice.loadedNoteCount() / 2)
            show(m_slice.dropNewestNotes(excess));
        else
            show(m_slice.dropOldestNotes(excess));
    }
    if (edge == Edge::bottom) {
        m_place.restAtBottom();
    } else {
        // The note's rows (its day label, then the note) begin `into` above
        // the top edge; the top of the timeline shows from its very first row.
        const int row = m_model.rowOfNote(id);
        const bool labelled = row > 0 && m_model.rowKind(row - 1) == TimelineListModel::RowKind::dayHeader;
        const int label = labelled ? MessageBubbleLayout::dayHeaderHeight() : 0;
        m_place.holdAt(id, label - (edge == Edge::top ? 0 : int(into)), m_rows.viewportSize().height());
    }
    // Only the rows about to show are laid out now; the others stand in with
    // the table's height until an idle moment lays them out.
    layOutAfterMove();
    rememberPlace();
    loadPagesIfNeeded();
}
