#include "ui/timeline/TimelineWindow.h"

#include "model/Later.h"
#include "model/TurnBudget.h"
#include "notes/FilteredNotes.h"
#include "notes/NotePictureCounts.h"
#include "notes/TimelineZone.h"
#include "ui/timeline/TimelineListModel.h"
#include "ui/timeline/TimelineNoteHeights.h"
#include "ui/timeline/TimelineRowMeasure.h"

#include <QScopeGuard>

#include <limits>
#include <utility>

TimelineWindow::TimelineWindow(FilteredNotes &content, NotePictureCounts &pictures, TimelineListModel &model,
                               TimelineRowMeasure &measure, Rows &rows, QObject *parent)
    : QObject(parent)
    , m_content(content)
    , m_model(model)
    , m_measure(measure)
    , m_rows(rows)
    , m_map(content, pictures, model.zone())
    , m_slice(content, model.zone())
    , m_noteHeights(content, model, m_map, measure)
    , m_requests(content, model.zone(), [this](const QUuid &id) { return scrollToNote(id); })
{
    m_map.rebuild();
    m_model.setSlice(m_slice);
    m_measure.setHeights(m_map);
    viewResized();

    connect(&m_requests, &TimelineScrollRequests::scrollToNoteIdChanged, this, &TimelineWindow::scrollToNoteIdChanged);
    connect(&m_requests, &TimelineScrollRequests::highlightedNoteIdChanged, this,
            &TimelineWindow::highlightedNoteIdChanged);
    connect(&m_requests, &TimelineScrollRequests::noteRepaintNeeded, this, &TimelineWindow::noteRepaintNeeded);
    connect(&m_content, &FilteredNotes::filteredNoteInserted, this, &TimelineWindow::noteInserted);
    connect(&m_content, &FilteredNotes::filteredNoteChanged, this, &TimelineWindow::noteChanged);
    connect(&m_content, &FilteredNotes::filteredNotesRemoved, this, &TimelineWindow::notesRemoved);
    connect(&m_content, &FilteredNotes::filteredNotesReset, this, &TimelineWindow::notesReset);
    connect(&m_content, &FilteredNotes::filteredNotesAppended, this, &TimelineWindow::notesAppended);
    connect(&m_model.zone(), &TimelineZone::changed, this, &TimelineWindow::zoneChanged);
    connect(&pictures, &NotePictureCounts::noteImagesChanged, this, &TimelineWindow::relayoutNote);
}

bool TimelineWindow::scrollToNote(const QUuid &id)
{
    const bool loaded = m_model.rowOfNote(id) >= 0;
    const int index = loaded ? -1 : m_slice.indexOfNote(id);
    if (!loaded && index < 0)
        return false;
    if (!loaded)
        show(m_slice.loadIndex(index));
    const int row = m_model.rowOfNote(id);
    if (row < 0)
        return false;
    // The note's centre at the viewport's centre: the place is set first, so
    // that the one layout a far note needs lays out the screen around it and
    // lands there; a note already in place moves nothing and paints nothing.
    const Note *note = m_model.noteAt(row);
    const int height = m_rows.viewportSize().height();
    m_place.holdAt(id, height / 2 - (note ? m_measure.noteHeight(m_model, *note) : 0) / 2, height);
    if (!loaded) {
        layOutAfterMove();
    } else {
        restorePlace();
    }
    // Near an end the list cannot centre the note; the place is what shows.
    rememberPlace();
    loadPagesIfNeeded();
    return true;
}

int TimelineWindow::runway() const
{
    return runwayScreens * m_rows.viewportSize().height();
}

void TimelineWindow::loadPagesIfNeeded()
{
    const bool nearTop = m_rowScroll.value <= runway() && m_slice.hasOlderNotes();
    const bool nearBottom = m_rowScroll.value >= m_rowScroll.maximum - runway() && m_slice.hasNewerNotes();
    if (nearTop)
        Later::call(this, &TimelineWindow::loadOlderPage);
    else if (nearBottom)
        Later::call(this, &TimelineWindow::loadNewerPage);
}

void TimelineWindow::loadOlderPage()
{
    if (!m_slice.hasOlderNotes() || m_rowScroll.value > runway())
        return;
    // Older notes go above the first row and the newest go out at the bottom;
    // the notes on screen stay where they are, and the screen is not
    // painted again.
    m_rows.holdScreen();
    const auto release = qScopeGuard([this] { m_rows.releaseScreen(); });
    rememberPlace();
    show(m_slice.loadOlderNotes(page));
    if (m_slice.loadedNoteCount() > windowNotes)
        show(m_slice.dropNewestNotes(m_slice.loadedNoteCount() - windowNotes));
    layOutAfterMove();
}

void TimelineWindow::loadNewerPage()
{
    if (!m_slice.hasNewerNotes() || m_rowScroll.value < m_rowScroll.maximum - runway())
        return;
    // Newer notes go below the last row and the oldest go out at the top; the
    // notes on screen stay where they are, and the screen is not
    // painted again.
    m_rows.holdScreen();
    const auto release = qScopeGuard([this] { m_rows.releaseScreen(); });
    rememberPlace();
    show(m_slice.loadNewerNotes(page));
    if (m_slice.loadedNoteCount() > windowNotes)
        show(m_slice.dropOldestNotes(m_slice.loadedNoteCount() - windowNotes));
    layOutAfterMove();
}

void TimelineWindow::show(const TimelineSlice::Changes &changes)
{
    if (!changes.reset)
        keepPlaceThrough(changes.runs);
    m_model.apply(m_slice, changes);
    if (changes.reset) {
        // Rows grouped again (a new time zone) still hold the reader's note;
        // another list (a category switch) starts at its newest note.
        if (m_model.rowOfNote(m_place.noteId()) < 0 && !m_slice.hasNewerNotes())
            m_place.restAtBottom();
        m_screenOnly = true;
        emit rowsStartedAfresh();
    }
    if (changes.reset || !changes.runs.isEmpty())
        m_prepare.ask();
    followChangedRows(changes.changed);
}

void TimelineWindow::keepPlaceThrough(const QList<TimelineSlice::Change> &runs)
{
    if (m_place.isAtBottom() || m_model.rowOfNote(m_place.noteId()) < 0)
        return;
    // The rows as each run finds them; the screen shows them as they are now.
    QList<TimelineSlice::Row> rows = m_model.slice().rows();
    const auto isNote = [&](int row) { return !rows.at(row).isHeader(); };
    for (const TimelineSlice::Change &run : runs) {
        const int start = run.position;
        const int end = run.position + run.removed - 1;
        int row = -1;
        for (int i = start; i <= end && row < 0; ++i) {
            if (rows.at(i).id == m_place.noteId())
                row = i;
        }
        if (row >= 0) {
            int next = end + 1;
            while (next < rows.size() && !isNote(next))
                ++next;
            if (next >= rows.size()) {
                next = start - 1;
                while (next >= 0 && !isNote(next))
                    --next;
            }
            const int shown = next >= 0 ? m_model.rowOfNote(rows.at(next).id) : -1;
            if (shown >= 0)
                m_place.holdAt(rows.at(next).id, m_rows.rowRect(shown).top(), m_rows.viewportSize().height());
        }
        rows.remove(start, run.removed);
        for (int i = 0; i < run.inserted.size(); ++i)
            rows.insert(start + i, run.inserted.at(i));
    }
}

void TimelineWindow::followChangedRows(const QList<int> &rows)
{
    for (const int row : rows) {
        const Note *note = m_model.noteAt(row);
        if (note && m_measure.noteHeight(m_model, *note) != m_rows.rowRect(row).height()) {
            layOutSoon();
            return;
        }
    }
}

// Each change of the notes is followed in one order: the heights, then the
// slice and the rows shown, then the place, so that no step reads another's
// leftovers. The place shows again after the layout that rows which came or
// went need, which runs before the next paint.
void TimelineWindow::follow(const TimelineSlice::Changes &changes)
{
    show(changes);
    if (changes.reset || !changes.runs.isEmpty())
        layOutSoon();
    followMap();
}

void TimelineWindow::noteInserted(int index)
{
    m_map.noteInserted(index);
    follow(m_slice.noteInserted(index));
}

void TimelineWindow::noteChanged(const QUuid &id)
{
    m_map.noteChanged(id);
    // Off the screen it takes its new height in an idle moment.
    m_prepare.ask();
    follow(m_slice.noteChanged(id));
    emit noteTextsGone({id});
}

void TimelineWindow::notesRemoved(const QList<QUuid> &ids)
{
    m_map.notesRemoved(ids);
    follow(m_slice.notesRemoved(ids));
    emit noteTextsGone(ids);
}

void TimelineWindow::notesReset()
{
    // A list laid out afresh is measured in slices, in idle moments.
    m_map.startMeasuring();
    follow(m_slice.reset());
}

void TimelineWindow::notesAppended(int count)
{
    m_map.notesAppended(count);
    followMap();
    // Older notes that arrive after the window showed are paged in as a scroll
    // would.
    loadPagesIfNeeded();
}

void TimelineWindow::zoneChanged()
{
    // Days fall elsewhere: day labels move between notes.
    m_map.startMeasuring();
    follow(m_slice.regroup());
}

void TimelineWindow::prepareSlice()
{
    // A hidden view has no width to lay out at; showing it starts again.
    if (!m_rows.isShowing()) {
        m_prepare.cancel();
        return;
    }
    // While the thumb of the bar over the whole timeline is held, the window
    // moves at nearly every mouse move: rows laid out ahead of it would mostly
    // never show, and each slice would make a move's frame longer. The slices
    // wait for the thumb to be let go; every move lays out what it shows.
    if (m_rows.isTimelineThumbHeld()) {
        m_prepare.cancel();
        return;
    }
    for (int row = 0; row < m_model.rowCount(); ++row) {
        const Note *note = m_model.noteAt(row);
        if (!note || m_noteHeights.hasTrueHeight(m_model.noteIndexAt(row), *note))
            continue;
        if (!TurnBudget::hasTime())
            return;
        m_noteHeights.layOutRow(row);
        m_rowsLaidOutUnplaced = true;
    }
    m_screenOnly = false;
    // Every row has its true height in the table: one layout places them all,
    // the screen where it is. Only rows laid out here since the list last
    // placed them can stand at another height; asking every turn cost a
    // question about every row's place.
    if (std::exchange(m_rowsLaidOutUnplaced, false) && rowsAwayFromTheirHeights())
        layOutSoon();
    const int first = m_slice.firstLoadedIndex();
    const TimelineNoteHeights::Ahead ahead = m_noteHeights.layOutAhead(first, first + m_slice.loadedNoteCount(),
                                                                       prepareAhead);
    // Heights beyond the window move the bar over all notes under the
    // screen: its thumb says where the screen is again once a slice is done.
    if (ahead.moved)
        syncTimelineBar();
    if (ahead.done)
        m_prepare.cancel();
}

bool TimelineWindow::showsEstimatedRows() const
{
    const int top = std::max(0, m_rows.rowAt(0));
    const int bottom = m_rows.rowAt(m_rows.viewportSize().height() - 1);
    for (int row = top; row <= (bottom >= 0 ? bottom : m_model.rowCount() - 1); ++row) {
        const Note *note = m_model.noteAt(row);
        if (note && !m_noteHeights.hasTrueHeight(m_model.noteIndexAt(row), *note))
            return true;
    }
    return false;
}

bool TimelineWindow::rowsAwayFromTheirHeights() const
{
    for (int row = 0; row < m_model.rowCount(); ++row) {
        const int index = m_model.noteIndexAt(row);
        if (index >= 0 && m_rows.rowRect(row).height() != m_map.noteHeight(index))
            return true;
    }
    return false;
}

void TimelineWindow::relayoutNote(const QUuid &id)
{
    // Its layout ahead of its row is out of date too.
    m_prepare.ask();
    const int row = m_model.rowOfNote(id);
    const Note *note = row >= 0 ? m_model.noteAt(row) : nullptr;
    // A layout that still holds (a link thumbnail that does not decode keeps
    // its placeholder) changes nothing shown.
    if (!note || m_measure.isLaidOut(m_model, *note))
        return;
    // Off screen the place holds the notes shown where they are either way:
    // the row takes its new height once idle moments lay it out. On screen a
    // row that grows must not push the other notes away.
    const QRect shown = m_rows.rowRect(row);
    if (shown.bottom() >= 0 && shown.top() < m_rows.viewportSize().height())
        layOutSoon();
}

void TimelineWindow::layOut()
{
    const int value = m_rowScroll.value;
    layOutAtPlace();
    // Rows laid out afresh where the reader is may bring an end of the window
    // within reach.
    if (m_rowScroll.value != value)
        loadPagesIfNeeded();
}

void TimelineWindow::layOutAfterMove()
{
    // Idle moments lay out what the screen does not show.
    m_screenOnly = true;
    layOutAtPlace();
}

void TimelineWindow::layOutAtPlace()
{
    // Rows placed again where they were (heights come in beyond the screen)
    // leave the screen as it is.
    m_rows.holdScreen();
    const auto release = qScopeGuard([this] { m_rows.releaseScreen(); });
    m_rows.takePendingLayout();
    m_layoutPending = false;
    const int height = m_rows.viewportSize().height();
    if (m_rows.isShowing() && height > 0)
        layOutScreen();
    // Rows never laid out are laid out now, unless the window moved or took
    // another list since idle moments last laid out every row: then only the
    // screen is, and idle moments do the rest. A row laid out before (at
    // another width, an older revision) keeps that height until an idle
    // moment lays it out again.
    if (!m_screenOnly) {
        for (int row = 0; row < m_model.rowCount(); ++row) {
            const int index = m_model.noteIndexAt(row);
            if (index >= 0 && !m_map.isLaidOut(index))
                m_noteHeights.layOutRow(row);
        }
    }
    m_rowsHeight = m_rows.layOutRows();
    m_rowsLaidOutUnplaced = false;
    m_prepare.ask();
    restorePlace();
}

void TimelineWindow::layOutSoon()
{
    if (std::exchange(m_layoutPending, true))
        return;
    Later::call(this, &TimelineWindow::layOutIfPending);
}

void TimelineWindow::layOutIfPending()
{
    m_rows.takePendingLayout();
    if (m_layoutPending)
        layOut();
}

void TimelineWindow::viewShown()
{
    m_prepare.ask();
    Later::call(this, [this] {
        if (restorePlace())
            loadPagesIfNeeded();
    });
}

void TimelineWindow::viewResized()
{
    const int width = std::max(1, m_rows.viewportSize().width());
    if (width == m_rowWidth)
        return;
    m_rowWidth = width;
    m_map.setRowWidth(width);
    m_measure.setRowWidth(width);
    if (m_map.isEstimatingWidth())
        m_measureMap.ask();
}

void TimelineWindow::requestRowScroll(int value)
{
    if (!scrolledTo(value))
        return;
    // Rows come on screen at an estimated height: the place just taken holds
    // through the layout that brings their true heights in, before they are
    // painted.
    if (showsEstimatedRows())
        layOutSoon();
}

bool TimelineWindow::scrolledTo(int value)
{
    const bool moved = applyRowScroll(value);
    if (moved) {
        rememberPlace();
        loadPagesIfNeeded();
    }
    return moved;
}

bool TimelineWindow::applyRowScroll(int value)
{
    const int height = m_rows.viewportSize().height();
    Scroll scroll;
    scroll.maximum = std::max(0, m_rowsHeight - height);
    scroll.value = std::clamp(value, 0, scroll.maximum);
    scroll.pageStep = std::max(0, height);
    scroll.singleStep = lineStep;
    const bool moved = scroll.value != m_rowScroll.value;
    m_rowScroll = scroll;
    m_rows.scrollRows(scroll);
    syncTimelineBar();
    return moved;
}

void TimelineWindow::rememberPlace()
{
    if (m_rowScroll.value >= m_rowScroll.maximum - 2 && !m_slice.hasNewerNotes()) {
        m_place.restAtBottom();
        return;
    }
    const int height = m_rows.viewportSize().height();
    // At the top of the timeline the top stays in view: a note growing on
    // screen (its pictures counted after a jump there) or rows placed while a
    // new width was still being laid out must not push the first day label
    // out under a thumb at the top of its track.
    if (m_rowScroll.value <= 0 && !m_slice.hasOlderNotes()) {
        for (int row = 0; row < m_model.rowCount(); ++row) {
            if (m_model.rowKind(row) == TimelineListModel::RowKind::note) {
                m_place.restAtTop(m_model.noteIdAt(row));
                return;
            }
        }
    }
    // The note at the viewport's centre; over a day label or a gap, the
    // nearest note row.
    for (int dy = 0; dy <= height / 2; dy += 4) {
        for (const int y : {height / 2 + dy, height / 2 - dy}) {
            const int row = m_rows.rowAt(y);
            if (row >= 0 && m_model.rowKind(row) == TimelineListModel::RowKind::note) {
                m_place.holdAt(m_model.noteIdAt(row), m_rows.rowRect(row).top(), height);
                return;
            }
        }
    }
}

bool TimelineWindow::restorePlace()
{
    const int row = m_model.rowOfNote(m_place.noteId());
    const int value = m_rowScroll.value;
    int target = value;
    if (m_place.isAtBottom())
        target = std::numeric_limits<int>::max();
    else if (m_place.isAtTop() && !m_slice.hasOlderNotes())
        target = 0;
    else if (row >= 0)
        target = m_place.scrollValueFor(value, m_rows.rowRect(row).top(), m_rows.viewportSize().height());
    const bool moved = applyRowScroll(target);
    // The note left the list: what shows now is the place.
    if (!m_place.isAtBottom() && row < 0)
        rememberPlace();
    return moved;
}

void TimelineWindow::layOutScreen()
{
    const int rows = m_model.rowCount();
    const int height = m_rows.viewportSize().height();
    const int row = m_place.isAtBottom() ? -1 : m_model.rowOfNote(m_place.noteId());
    if (row < 0) {
        // Resting at the bottom: the rows that fill the screen up from the newest.
        rowsFilling(rows - 1, -1, height);
        return;
    }
    if (m_place.isAtTop() && !m_slice.hasOlderNotes()) {
        rowsFilling(0, 1, height);
        return;
    }
    // The held note keeps its place on screen: the rows from it up to the top
    // edge (and a day label) and down to the bottom edge.
    const int top = m_place.noteTop(height);
    if (const int label = rowsFilling(row - 1, -1, std::max(0, top)); label >= 0)
        m_noteHeights.layOutRow(label);
    rowsFilling(row, 1, height - std::min(0, top));
}

int TimelineWindow::rowsFilling(int from, int step, int height)
{
    int row = from;
    for (int filled = 0; row >= 0 && row < m_model.rowCount() && filled < height; row += step)
        filled += m_noteHeights.layOutRow(row);
    return row;
}
