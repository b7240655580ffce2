#pragma once

#include "ui/timeline/TimelineSlice.h"

#include <QAbstractListModel>
#include <QTimer>

class FilteredNotes;
class NotePictureCounts;
class TimelineSelectionMarks;
class TimelineZone;

// The timeline as a flat list: the day-header and note rows of the slice it is
// given (TimelineSlice), which it shows and does not change. Whoever owns the
// slice hands it every change run by run, so that an inserted, changed or
// removed note touches only its own rows (and a day header that appears or
// goes) and the view keeps its scroll position and cached row sizes.
class TimelineListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum class RowKind { dayHeader, note };
    enum Role {
        RowKindRole = Qt::UserRole + 1,
        NoteIdRole,
        DayRole,
        RevisionRole,
        IsReplyRole,
        IsSelectedRole,
    };

    // Shows the newest notes until it is given a slice. The selection marks are
    // read from `selection` and the day labels from `zone`, which outlive the
    // model.
    TimelineListModel(FilteredNotes &content, NotePictureCounts &pictures, const TimelineSelectionMarks &selection,
                      TimelineZone &zone, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    FilteredNotes &content() const { return m_content; }
    NotePictureCounts &pictures() const { return m_pictures; }
    const TimelineSelectionMarks &selection() const { return m_selection; }
    TimelineZone &zone() const { return m_zone; }

    const TimelineSlice &slice() const { return m_slice; }
    // Shows these rows afresh.
    void setSlice(const TimelineSlice &slice);
    // Follows `slice` through the changes that made it from the one shown, run
    // by run.
    void apply(const TimelineSlice &slice, const TimelineSlice::Changes &changes);

    RowKind rowKind(int row) const;
    // The note of a note row; null for a header row or a row out of range.
    const Note *noteAt(int row) const { return m_slice.noteAt(row); }
    QUuid noteIdAt(int row) const { return m_slice.noteIdAt(row); }
    // The note's position in filteredNotes; -1 for a header row.
    int noteIndexAt(int row) const { return m_slice.noteIndexAt(row); }
    QDate dayAt(int row) const { return m_slice.dayAt(row); }
    // -1 when the note is not loaded (or not in the list).
    int rowOfNote(const QUuid &id) const { return m_slice.rowOfNote(id); }
    QString dayLabel(int row) const;

private:
    void scheduleMidnight();
    void emitRowChanged(int row);
    void selectionChanged();

    FilteredNotes &m_content;
    NotePictureCounts &m_pictures;
    const TimelineSelectionMarks &m_selection;
    TimelineZone &m_zone;
    TimelineSlice m_slice;
    QTimer m_midnight;
};
