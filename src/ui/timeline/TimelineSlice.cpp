#include "ui/timeline/TimelineSlice.h"

#include "notes/FilteredNotes.h"
#include "notes/TimelineZone.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <utility>

TimelineSlice::TimelineSlice(const FilteredNotes &content, const TimelineZone &zone, int size)
    : m_content(&content)
    , m_zone(&zone)
    , m_size(std::max(1, size))
{
    rebuild(0);
}

const Note *TimelineSlice::noteAt(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).isHeader())
        return nullptr;
    const Row &r = m_rows.at(row);
    if (r.index >= notes().size() || notes().at(r.index).id != r.id)
        return nullptr;
    return &notes().at(r.index);
}

QUuid TimelineSlice::noteIdAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).id : QUuid();
}

int TimelineSlice::noteIndexAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).index : -1;
}

QDate TimelineSlice::dayAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).day : QDate();
}

int TimelineSlice::rowOfNote(const QUuid &id) const
{
    if (id.isNull())
        return -1;
    // The newest notes are the ones asked for most: search from the bottom.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (m_rows.at(row).id == id)
            return row;
    }
    return -1;
}

TimelineSlice::Changes TimelineSlice::reset(int first)
{
    rebuild(first);
    m_changes.reset = true;
    return taken();
}

TimelineSlice::Changes TimelineSlice::regroup()
{
    m_rows = rowsFor(m_first, m_end - 1);
    m_changes.reset = true;
    return taken();
}

TimelineSlice::Changes TimelineSlice::loadOlderNotes(int count)
{
    const int total = int(notes().size());
    if (count <= 0 || m_end >= total)
        return {};
    const int from = m_end;
    const int to = std::min(total, m_end + count) - 1;
    QList<Row> block = rowsFor(from, to);
    m_end = to + 1;
    if (!m_rows.isEmpty() && m_rows.first().day == block.last().day) {
        // The oldest loaded day goes on further back: its notes join the
        // section under the existing header.
        int header = int(block.size()) - 1;
        while (!block.at(header).isHeader())
            --header;
        insertRows(1, block.mid(header + 1));
        insertRows(0, block.mid(0, header));
    } else {
        insertRows(0, block);
    }
    return taken();
}

TimelineSlice::Changes TimelineSlice::loadNewerNotes(int count)
{
    if (count <= 0 || m_first <= 0)
        return {};
    const int from = std::max(0, m_first - count);
    QList<Row> block = rowsFor(from, m_first - 1);
    m_first = from;
    if (!m_rows.isEmpty() && block.size() > 1 && block.first().day == m_rows.last().day)
        block.removeFirst(); // the newest loaded day goes on: no second header
    insertRows(int(m_rows.size()), block);
    return taken();
}

TimelineSlice::Changes TimelineSlice::dropNewestNotes(int count)
{
    count = std::min(count, loadedNoteCount());
    if (count <= 0)
        return {};
    const int cut = m_first + count; // notes with a smaller index go
    int row = int(m_rows.size());
    while (row > 0) {
        const int r = m_rows.at(row - 1).isHeader() ? row : row - 1;
        if (r >= m_rows.size() || m_rows.at(r).index >= cut)
            break;
        --row;
    }
    QList<int> gone;
    for (int r = row; r < m_rows.size(); ++r)
        gone.append(r);
    removeRowRuns(gone);
    m_first = cut;
    return taken();
}

TimelineSlice::Changes TimelineSlice::dropOldestNotes(int count)
{
    count = std::min(count, loadedNoteCount());
    if (count <= 0)
        return {};
    const int cut = m_end - count; // notes with this index or a larger one go
    int row = 0;
    while (row < m_rows.size() && (m_rows.at(row).isHeader() || m_rows.at(row).index >= cut))
        ++row;
    // Keep the header of the first kept note's day.
    if (row > 0 && row < m_rows.size() && m_rows.at(row - 1).isHeader())
        --row;
    QList<int> gone;
    for (int r = 0; r < row; ++r)
        gone.append(r);
    removeRowRuns(gone);
    m_end = cut;
    if (!m_rows.isEmpty() && !m_rows.first().isHeader())
        insertRows(0, {Row{QUuid(), m_rows.first().day, -1}});
    return taken();
}

int TimelineSlice::indexOfNote(const QUuid &id) const
{
    const int row = rowOfNote(id);
    if (row >= 0)
        return m_rows.at(row).index;
    for (int i = 0; i < notes().size(); ++i) {
        if (notes().at(i).id == id)
            return i;
    }
    return -1;
}

TimelineSlice::Changes TimelineSlice::loadIndex(int index)
{
    if (index >= m_first && index < m_end)
        return {};
    if (index >= m_end && index - m_end < m_size)
        return loadOlderNotes(index - m_end + 1 + m_size / 4);
    if (index < m_first && m_first - index < m_size)
        return loadNewerNotes(m_first - index + m_size / 4);
    return reset(std::max(0, index - m_size / 2));
}

void TimelineSlice::rebuild(int first)
{
    const int total = int(notes().size());
    m_end = std::min(total, first + m_size);
    m_first = std::max(0, std::min(first, m_end - m_size));
    m_rows = rowsFor(m_first, m_end - 1);
}

// After a removal: the notes left in the slice are still neighbours in the
// notes, so they are numbered from the newest one's new position.
void TimelineSlice::renumber()
{
    int newest = -1;
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (!m_rows.at(row).isHeader()) {
            newest = row;
            break;
        }
    }
    if (newest < 0) {
        m_first = std::min(m_first, int(notes().size()));
        m_end = m_first;
        return;
    }
    const QUuid id = m_rows.at(newest).id;
    int index = std::min(m_rows.at(newest).index, int(notes().size()) - 1);
    while (index > 0 && notes().at(index).id != id)
        --index;
    m_first = index;
    int next = index;
    for (int row = newest; row >= 0; --row) {
        if (!m_rows.at(row).isHeader())
            m_rows[row].index = next++;
    }
    m_end = next;
}

QList<TimelineSlice::Row> TimelineSlice::rowsFor(int newestIndex, int oldestIndex) const
{
    QList<Row> rows;
    rows.reserve((oldestIndex - newestIndex + 1) * 5 / 4 + 1);
    for (int i = oldestIndex; i >= newestIndex; --i) {
        const Note &note = notes().at(i);
        const QDate day = m_zone->dayOf(note.timestamp);
        if (rows.isEmpty() || rows.last().day != day)
            rows.append(Row{QUuid(), day, -1});
        rows.append(Row{note.id, day, i});
    }
    return rows;
}

int TimelineSlice::noteRowBelow(int row) const
{
    for (int r = row; r < m_rows.size(); ++r) {
        if (!m_rows.at(r).isHeader())
            return r;
    }
    return -1;
}

TimelineSlice::Changes TimelineSlice::noteInserted(int index)
{
    const int total = int(notes().size());
    if (m_first > 0 && index <= m_first) {
        // Newer than the slice (scrolled far back): it comes with a later page.
        for (Row &row : m_rows) {
            if (!row.isHeader())
                ++row.index;
        }
        ++m_first;
        ++m_end;
        return {};
    }
    const bool everythingOlderLoaded = m_end >= total - 1;
    if (index > m_end || (index == m_end && !everythingOlderLoaded))
        return {}; // older than the slice: it comes with a later page
    for (Row &row : m_rows) {
        if (!row.isHeader() && row.index >= index)
            ++row.index;
    }
    ++m_end;
    placeNote(index);
    return taken();
}

void TimelineSlice::placeNote(int index)
{
    const Note &note = notes().at(index);
    const QDate day = m_zone->dayOf(note.timestamp);
    // The first row whose note is newer than the new one (a header counts with
    // the note under it); indices fall from the top row to the bottom one.
    int lo = 0;
    int hi = int(m_rows.size());
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int r = m_rows.at(mid).isHeader() ? mid + 1 : mid;
        if (m_rows.at(r).index < index)
            hi = mid;
        else
            lo = mid + 1;
    }
    const int position = lo;
    const int above = position > 0 ? position - 1 : -1; // a note row, if any
    const int below = noteRowBelow(position);
    const Row newRow{note.id, day, index};

    if (above >= 0 && m_rows.at(above).day == day) {
        insertRows(position, {newRow});
    } else if (below >= 0 && m_rows.at(below).day == day) {
        insertRows(below, {newRow});
    } else {
        QList<Row> block{Row{QUuid(), day, -1}, newRow};
        if (above >= 0 && below == position && m_rows.at(above).day == m_rows.at(below).day)
            block.append(Row{QUuid(), m_rows.at(below).day, -1}); // splits that day's run
        insertRows(position, block);
    }
}

TimelineSlice::Changes TimelineSlice::noteChanged(const QUuid &id)
{
    const int row = rowOfNote(id);
    if (row < 0)
        return {};
    const Note *note = noteAt(row);
    if (!note)
        return reset(0);
    if (m_zone->dayOf(note->timestamp) != m_rows.at(row).day) {
        // A new time of day moved it to another day: take it out and put it back.
        const int index = m_rows.at(row).index;
        removeRowRuns({row});
        dropStrayHeaders();
        placeNote(index);
        return taken();
    }
    m_changes.changed.append(row);
    return taken();
}

TimelineSlice::Changes TimelineSlice::notesRemoved(const QList<QUuid> &ids)
{
    const QSet<QUuid> gone(ids.cbegin(), ids.cend());
    QList<int> rows;
    for (int row = 0; row < m_rows.size(); ++row) {
        const Row &r = m_rows.at(row);
        if (!r.isHeader() && gone.contains(r.id))
            rows.append(row);
    }
    if (!rows.isEmpty())
        removeRowRuns(rows);
    renumber();
    dropStrayHeaders();
    if (loadedNoteCount() == 0 && !notes().isEmpty())
        return reset(0); // every note of the slice went: show the newest again
    return taken();
}

void TimelineSlice::apply(const Change &change)
{
    m_rows.remove(change.position, change.removed);
    for (int i = 0; i < change.inserted.size(); ++i)
        m_rows.insert(change.position + i, change.inserted.at(i));
}

void TimelineSlice::takePositionsFrom(const TimelineSlice &other)
{
    QHash<QUuid, int> positions;
    positions.reserve(other.m_rows.size());
    for (const Row &row : other.m_rows) {
        if (!row.isHeader())
            positions.insert(row.id, row.index);
    }
    for (Row &row : m_rows) {
        if (!row.isHeader())
            row.index = positions.value(row.id, row.index);
    }
}

void TimelineSlice::insertRows(int position, const QList<Row> &rows)
{
    if (rows.isEmpty())
        return;
    const Change change{position, 0, rows};
    apply(change);
    m_changes.runs.append(change);
}

void TimelineSlice::removeRowRuns(QList<int> rows)
{
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    int i = 0;
    while (i < rows.size()) {
        const int last = rows.at(i);
        int first = last;
        while (i + 1 < rows.size() && rows.at(i + 1) == first - 1) {
            ++i;
            first = rows.at(i);
        }
        ++i;
        const Change change{first, last - first + 1, {}};
        apply(change);
        m_changes.runs.append(change);
    }
}

void TimelineSlice::dropStrayHeaders()
{
    // A header with no note under it goes, and so does one that repeats the day
    // of the note above it (the note between two runs of one day was removed).
    QList<int> stray;
    QDate dayAbove;
    for (int row = 0; row < m_rows.size(); ++row) {
        const Row &r = m_rows.at(row);
        if (!r.isHeader()) {
            dayAbove = r.day;
            continue;
        }
        const bool empty = row + 1 == m_rows.size() || m_rows.at(row + 1).isHeader();
        if (empty || (dayAbove.isValid() && dayAbove == r.day))
            stray.append(row);
    }
    removeRowRuns(stray);
}

const QList<Note> &TimelineSlice::notes() const
{
    return m_content->filteredNotes();
}

TimelineSlice::Changes TimelineSlice::taken()
{
    return std::exchange(m_changes, {});
}
