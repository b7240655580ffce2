#include "ui/timeline/TimelineListModel.h"

#include "model/EventLine.h"
#include "notes/FilteredNotes.h"
#include "notes/NotePictureCounts.h"
#include "notes/TimelineZone.h"
#include "ui/timeline/NoteDisplay.h"
#include "ui/timeline/TimelineSelectionMarks.h"

#include <algorithm>

namespace {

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

TimelineListModel::TimelineListModel(FilteredNotes &content, NotePictureCounts &pictures,
                                     const TimelineSelectionMarks &selection, TimelineZone &zone, QObject *parent)
    : QAbstractListModel(parent)
    , m_content(content)
    , m_pictures(pictures)
    , m_selection(selection)
    , m_zone(zone)
    , m_slice(content, zone)
{
    connect(&m_selection, &TimelineSelectionMarks::selectionModeChanged, this, &TimelineListModel::selectionChanged);
    connect(&m_selection, &TimelineSelectionMarks::selectedNoteIDsChanged, this, &TimelineListModel::selectionChanged);

    // "Today" and "Yesterday" move on at midnight.
    m_midnight.setSingleShot(true);
    connect(&m_midnight, &QTimer::timeout, this, [this] {
        for (int row = 0; row < m_slice.rowCount(); ++row) {
            if (m_slice.rows().at(row).isHeader())
                emitRowChanged(row);
        }
        scheduleMidnight();
    });
    scheduleMidnight();
    connect(&m_zone, &TimelineZone::changed, this, &TimelineListModel::scheduleMidnight);
}

int TimelineListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_slice.rowCount();
}

QVariant TimelineListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TimelineSlice::Row &row = m_slice.rows().at(index.row());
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
        const int images = int(m_pictures.noteImages(*note).size());
        const NoteDisplay::Kind kind = NoteDisplay::displayKind(*note, images);
        if (role == Qt::AccessibleDescriptionRole)
            return NoteDisplay::kindName(kind);
        return accessibleNoteText(*note, kind, images, m_zone.zone());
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
    return m_slice.rows().at(row).isHeader() ? RowKind::dayHeader : RowKind::note;
}

QString TimelineListModel::dayLabel(int row) const
{
    return NoteDisplay::dayLabel(dayAt(row), m_zone.today());
}

void TimelineListModel::setSlice(const TimelineSlice &slice)
{
    beginResetModel();
    m_slice = slice;
    endResetModel();
}

void TimelineListModel::apply(const TimelineSlice &slice, const TimelineSlice::Changes &changes)
{
    if (changes.reset) {
        setSlice(slice);
        return;
    }
    m_slice.takePositionsFrom(slice);
    for (const TimelineSlice::Change &run : changes.runs) {
        if (run.removed > 0) {
            beginRemoveRows(QModelIndex(), run.position, run.position + run.removed - 1);
            m_slice.apply({run.position, run.removed, {}});
            endRemoveRows();
        }
        if (!run.inserted.isEmpty()) {
            beginInsertRows(QModelIndex(), run.position, run.position + int(run.inserted.size()) - 1);
            m_slice.apply({run.position, 0, run.inserted});
            endInsertRows();
        }
    }
    // The same rows; the notes' positions in the list moved with the change.
    m_slice = slice;
    for (const int row : changes.changed)
        emitRowChanged(row);
}

// One change over the loaded rows: the selection does not say which ids changed,
// and the view repaints only what it shows.
void TimelineListModel::selectionChanged()
{
    if (m_slice.rowCount() > 0)
        emit dataChanged(index(0), index(m_slice.rowCount() - 1), {IsSelectedRole});
}

void TimelineListModel::scheduleMidnight()
{
    const QDateTime now = QDateTime::currentDateTime().toTimeZone(m_zone.zone());
    const QDateTime midnight = QDateTime(now.date().addDays(1), QTime(0, 0), m_zone.zone());
    m_midnight.start(std::max<qint64>(1000, now.msecsTo(midnight) + 1000));
}

void TimelineListModel::emitRowChanged(int row)
{
    emit dataChanged(index(row), index(row));
}
