#include "ui/timeline/TimelineListModel.h"

#include "model/EventLine.h"
#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"
#include "ui/timeline/NoteDisplay.h"
#include "ui/timeline/TimelineSelection.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace {

constexpr int zoneCheckIntervalMs = 5000;

QString accessibleNoteText(const Note &note, NoteDisplay::Kind kind, int imageCount, const QTimeZone &zone)
{
    QStringList parts;
    parts.append(NoteDisplay::isReply(note) ? QStringLiteral("Reply") : QStringLiteral("Note"));
    parts.append(NoteDisplay::kindName(kind));
    switch (kind) {
    case NoteDisplay::Kind::text:
        parts.append(NoteDisplay::parseBadge(note.content).shownText);
        break;
    case NoteDisplay::Kind::event:
        if (note.eventTitle && !note.eventTitle->isEmpty())
            parts.append(*note.eventTitle);
        for (const EventLine &line : EventLine::parse(note.content))
            parts.append(line.content + (line.isCompleted ? QStringLiteral(" (done)") : QStringLiteral(" (open)")));
        break;
    case NoteDisplay::Kind::link:
        if (NoteDisplay::hasUsableLink(note))
            parts.append(NoteDisplay::linkHeading(*note.linkURL, note.linkTitle) + QLatin1Char(' ') + *note.linkURL);
        else
            parts.append(note.content);
        break;
    case NoteDisplay::Kind::image:
        parts.append(imageCount == 1 ? QStringLiteral("1 image") : QStringLiteral("%1 images").arg(imageCount));
        break;
    case NoteDisplay::Kind::file:
        for (const NoteAttachment &file : NoteDisplay::fileAttachments(note))
            parts.append(file.filename);
        break;
    }
    parts.append(NoteDisplay::timeText(note.timestamp, zone));
    return parts.join(QStringLiteral(", "));
}

} // namespace

TimelineListModel::TimelineListModel(ContentViewModel &content, NotePictures &pictures,
                                     const TimelineSelection &selection, QObject *parent, int window)
    : QAbstractListModel(parent)
    , m_content(content)
    , m_pictures(pictures)
    , m_selection(selection)
    , m_window(std::max(1, window))
{
    rebuild();
    connect(&m_content, &ContentViewModel::filteredNoteInserted, this, &TimelineListModel::noteInserted);
    connect(&m_content, &ContentViewModel::filteredNoteChanged, this, &TimelineListModel::noteChanged);
    connect(&m_content, &ContentViewModel::filteredNotesRemoved, this, &TimelineListModel::notesRemoved);
    connect(&m_content, &ContentViewModel::filteredNotesReset, this, &TimelineListModel::notesReset);
    connect(&m_selection, &TimelineSelection::selectionModeChanged, this, &TimelineListModel::selectionChanged);
    connect(&m_selection, &TimelineSelection::selectedNoteIDsChanged, this, &TimelineListModel::selectionChanged);

    // "Today" and "Yesterday" move on at midnight.
    m_midnight.setSingleShot(true);
    connect(&m_midnight, &QTimer::timeout, this, [this] {
        for (int row = 0; row < m_rows.size(); ++row) {
            if (m_rows.at(row).isHeader())
                emitRowChanged(row);
        }
        scheduleMidnight();
    });
    scheduleMidnight();

    // Qt on Linux tells an application nothing when the system's zone changes
    // (a person travelling, the desktop's clock settings): the zone is looked
    // at again every few seconds, which costs a look at TZ and /etc/localtime.
    m_zoneCheck.setInterval(zoneCheckIntervalMs);
    connect(&m_zoneCheck, &QTimer::timeout, this, &TimelineListModel::followSystemTimeZone);
    m_zoneCheck.start();
}

void TimelineListModel::followSystemTimeZone()
{
    const QByteArray id = QTimeZone::systemTimeZoneId();
    if (id == m_systemZoneId)
        return;
    m_systemZoneId = id;
    setTimeZone(QTimeZone::systemTimeZone());
}

int TimelineListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TimelineListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case RowKindRole:
        return int(row.isHeader() ? RowKind::dayHeader : RowKind::note);
    case DayRole:
        return row.day;
    case NoteIdRole:
        return row.isHeader() ? QVariant() : QVariant::fromValue(row.id);
    default:
        break;
    }
    if (row.isHeader()) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return dayLabel(index.row());
        if (role == Qt::AccessibleDescriptionRole)
            return QStringLiteral("day");
        return {};
    }
    const Note *note = noteAt(index.row());
    if (!note)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return note->content;
    case Qt::AccessibleTextRole:
    case Qt::AccessibleDescriptionRole: {
        const int images = int(m_pictures.noteImages(note->id).size());
        const NoteDisplay::Kind kind = NoteDisplay::displayKind(*note, images);
        if (role == Qt::AccessibleDescriptionRole)
            return NoteDisplay::kindName(kind);
        return accessibleNoteText(*note, kind, images, m_zone);
    }
    case RevisionRole:
        return QVariant::fromValue(m_content.noteRevision(note->id));
    case IsReplyRole:
        return NoteDisplay::isReply(*note);
    case IsSelectedRole:
        return m_selection.isSelected(note->id);
    default:
        return {};
    }
}

QHash<int, QByteArray> TimelineListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(RowKindRole, "rowKind");
    names.insert(NoteIdRole, "noteId");
    names.insert(DayRole, "day");
    names.insert(RevisionRole, "revision");
    names.insert(IsReplyRole, "isReply");
    names.insert(IsSelectedRole, "isSelected");
    return names;
}

TimelineListModel::RowKind TimelineListModel::rowKind(int row) const
{
    return m_rows.at(row).isHeader() ? RowKind::dayHeader : RowKind::note;
}

const Note *TimelineListModel::noteAt(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).isHeader())
        return nullptr;
    const Row &r = m_rows.at(row);
    const QList<Note> &notes = m_content.filteredNotes();
    if (r.index >= notes.size() || notes.at(r.index).id != r.id)
        return nullptr;
    return &notes.at(r.index);
}

QUuid TimelineListModel::noteIdAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).id : QUuid();
}

int TimelineListModel::noteIndexAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).index : -1;
}

QDate TimelineListModel::dayAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).day : QDate();
}

int TimelineListModel::rowOfNote(const QUuid &id) const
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

QString TimelineListModel::dayLabel(int row) const
{
    return NoteDisplay::dayLabel(dayAt(row), today());
}

void TimelineListModel::setTimeZone(const QTimeZone &zone)
{
    if (zone == m_zone)
        return;
    beginResetModel();
    m_zone = zone;
    m_zoneId = zone.id();
    m_rows = rowsFor(m_first, m_end - 1);
    endResetModel();
    scheduleMidnight();
    emit timeZoneChanged();
}

QDate TimelineListModel::dayOf(const QDateTime &timestamp) const
{
    return timestamp.toTimeZone(m_zone).date();
}

QDate TimelineListModel::today() const
{
    return QDateTime::currentDateTime().toTimeZone(m_zone).date();
}

bool TimelineListModel::hasOlderNotes() const
{
    return m_end < m_content.filteredNotes().size();
}

int TimelineListModel::loadOlderNotes(int count)
{
    const int total = int(m_content.filteredNotes().size());
    if (count <= 0 || m_end >= total)
        return 0;
    const int from = m_end;
    const int to = std::min(total, m_end + count) - 1;
    QList<Row> block = rowsFor(from, to);
    m_end = to + 1;
    const int added = int(block.size());
    if (!m_rows.isEmpty() && m_rows.first().day == block.last().day) {
        // The oldest loaded day goes on further back: its notes join the
        // section under the existing header.
        int header = int(block.size()) - 1;
        while (!block.at(header).isHeader())
            --header;
        insertRows(1, block.mid(header + 1));
        insertRows(0, block.mid(0, header));
        emit olderNotesLoaded(added - 1);
        return added - 1;
    }
    insertRows(0, block);
    emit olderNotesLoaded(added);
    return added;
}

int TimelineListModel::loadNewerNotes(int count)
{
    if (count <= 0 || m_first <= 0)
        return 0;
    const int from = std::max(0, m_first - count);
    QList<Row> block = rowsFor(from, m_first - 1);
    m_first = from;
    if (!m_rows.isEmpty() && block.size() > 1 && block.first().day == m_rows.last().day)
        block.removeFirst(); // the newest loaded day goes on: no second header
    insertRows(int(m_rows.size()), block);
    return int(block.size());
}

void TimelineListModel::dropNewestNotes(int count)
{
    count = std::min(count, loadedNoteCount());
    if (count <= 0)
        return;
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
}

void TimelineListModel::dropOldestNotes(int count)
{
    count = std::min(count, loadedNoteCount());
    if (count <= 0)
        return;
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
}

bool TimelineListModel::ensureNoteLoaded(const QUuid &id)
{
    if (rowOfNote(id) >= 0)
        return true;
    const QList<Note> &notes = m_content.filteredNotes();
    int index = -1;
    for (int i = 0; i < notes.size(); ++i) {
        if (notes.at(i).id == id) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return false;
    ensureIndexLoaded(index);
    return true;
}

void TimelineListModel::ensureIndexLoaded(int index)
{
    if (index >= m_first && index < m_end)
        return;
    if (index >= m_end && index - m_end < m_window) {
        loadOlderNotes(index - m_end + 1 + m_window / 4);
    } else if (index < m_first && m_first - index < m_window) {
        loadNewerNotes(m_first - index + m_window / 4);
    } else {
        beginResetModel();
        rebuild(std::max(0, index - m_window / 2));
        endResetModel();
    }
}

void TimelineListModel::setWindow(int notes)
{
    m_window = std::max(1, notes);
}

// One change over the loaded rows: the selection does not say which ids changed,
// and the view repaints only what it shows.
void TimelineListModel::selectionChanged()
{
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {IsSelectedRole});
}

void TimelineListModel::rebuild(int first)
{
    const int total = int(m_content.filteredNotes().size());
    m_end = std::min(total, first + m_window);
    m_first = std::max(0, std::min(first, m_end - m_window));
    m_rows = rowsFor(m_first, m_end - 1);
}

// After a removal: the notes left in the window are still neighbours in
// filteredNotes, so they are numbered from the newest one's new position.
void TimelineListModel::renumber()
{
    const QList<Note> &notes = m_content.filteredNotes();
    int newest = -1;
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (!m_rows.at(row).isHeader()) {
            newest = row;
            break;
        }
    }
    if (newest < 0) {
        m_first = std::min(m_first, int(notes.size()));
        m_end = m_first;
        return;
    }
    const QUuid id = m_rows.at(newest).id;
    int index = std::min(m_rows.at(newest).index, int(notes.size()) - 1);
    while (index > 0 && notes.at(index).id != id)
        --index;
    m_first = index;
    int next = index;
    for (int row = newest; row >= 0; --row) {
        if (!m_rows.at(row).isHeader())
            m_rows[row].index = next++;
    }
    m_end = next;
}

QList<TimelineListModel::Row> TimelineListModel::rowsFor(int newestIndex, int oldestIndex) const
{
    QList<Row> rows;
    const QList<Note> &notes = m_content.filteredNotes();
    rows.reserve((oldestIndex - newestIndex + 1) * 5 / 4 + 1);
    for (int i = oldestIndex; i >= newestIndex; --i) {
        const Note &note = notes.at(i);
        const QDate day = dayOf(note.timestamp);
        if (rows.isEmpty() || rows.last().day != day)
            rows.append(Row{QUuid(), day, -1});
        rows.append(Row{note.id, day, i});
    }
    return rows;
}

int TimelineListModel::noteRowBelow(int row) const
{
    for (int r = row; r < m_rows.size(); ++r) {
        if (!m_rows.at(r).isHeader())
            return r;
    }
    return -1;
}

int TimelineListModel::noteRowAbove(int row) const
{
    for (int r = row; r >= 0; --r) {
        if (!m_rows.at(r).isHeader())
            return r;
    }
    return -1;
}

void TimelineListModel::noteInserted(int index)
{
    const int total = int(m_content.filteredNotes().size());
    if (m_first > 0 && index <= m_first) {
        // Newer than the window (scrolled far back): it comes with a later page.
        for (Row &row : m_rows) {
            if (!row.isHeader())
                ++row.index;
        }
        ++m_first;
        ++m_end;
        return;
    }
    const bool everythingOlderLoaded = m_end >= total - 1;
    if (index > m_end || (index == m_end && !everythingOlderLoaded))
        return; // older than the window: it comes with a later page
    for (Row &row : m_rows) {
        if (!row.isHeader() && row.index >= index)
            ++row.index;
    }
    ++m_end;
    placeNote(index);
}

void TimelineListModel::placeNote(int index)
{
    const Note &note = m_content.filteredNotes().at(index);
    const QDate day = dayOf(note.timestamp);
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

void TimelineListModel::noteChanged(const QUuid &id)
{
    const int row = rowOfNote(id);
    if (row < 0)
        return;
    const Note *note = noteAt(row);
    if (!note) {
        notesReset();
        return;
    }
    if (dayOf(note->timestamp) != m_rows.at(row).day) {
        // A new time of day moved it to another day: take it out and put it back.
        const int index = m_rows.at(row).index;
        removeRowRuns({row});
        dropStrayHeaders();
        placeNote(index);
        return;
    }
    emitRowChanged(row);
}

void TimelineListModel::notesRemoved(const QList<QUuid> &ids)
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
    if (loadedNoteCount() == 0 && !m_content.filteredNotes().isEmpty())
        notesReset(); // every note of the window went: show the newest again
}

void TimelineListModel::notesReset()
{
    beginResetModel();
    rebuild();
    endResetModel();
}

void TimelineListModel::insertRows(int position, const QList<Row> &rows)
{
    if (rows.isEmpty())
        return;
    beginInsertRows(QModelIndex(), position, position + int(rows.size()) - 1);
    for (int i = 0; i < rows.size(); ++i)
        m_rows.insert(position + i, rows.at(i));
    endInsertRows();
}

void TimelineListModel::removeRowRuns(QList<int> rows)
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
        beginRemoveRows(QModelIndex(), first, last);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
    }
}

void TimelineListModel::dropStrayHeaders()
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

void TimelineListModel::scheduleMidnight()
{
    const QDateTime now = QDateTime::currentDateTime().toTimeZone(m_zone);
    const QDateTime midnight = QDateTime(now.date().addDays(1), QTime(0, 0), m_zone);
    m_midnight.start(std::max<qint64>(1000, now.msecsTo(midnight) + 1000));
}

void TimelineListModel::emitRowChanged(int row)
{
    emit dataChanged(index(row), index(row));
}
