#pragma once

#include "model/Note.h"

#include <QDate>
#include <QList>
#include <QUuid>

#include <algorithm>

class FilteredNotes;
class TimelineZone;

// The notes of the timeline that are loaded, as the rows that show them: a
// day-header row above each day's notes, the oldest day at the top and the
// newest note in the last row (the notes come newest first, so the rows run
// through them backwards). A day is a run of neighbouring notes whose
// timestamps fall on the same calendar day in the timeline's zone.
//
// A long timeline is a slice of neighbouring notes: the newest ones at first,
// older ones a page at a time as the reader nears the top, and back again
// towards the bottom, kept to a few pages so that 100,000 notes lay out only a
// few hundred rows. A jump to a note far outside it (a search result, a
// calendar day, the newest note after scrolling far back) recentres it.
//
// Every change reports the rows it touched, in order, so that a list showing
// the rows can follow it row by row and keep its scroll position and cached
// row sizes; only a recentring, a regrouping or a new list of notes starts the
// rows afresh.
class TimelineSlice
{
public:
    struct Row {
        QUuid id; // null for a day header
        QDate day;
        int index = -1; // position in the notes; -1 for a day header
        bool isHeader() const { return index < 0; }
        bool operator==(const Row &) const = default;
    };
    // One run of rows: `removed` rows go at `position`, then `inserted` come in
    // there; each applies to the rows the one before it left.
    struct Change {
        int position = 0;
        int removed = 0;
        QList<Row> inserted;
    };
    struct Changes {
        // The rows start afresh: no run says how they moved.
        bool reset = false;
        QList<Change> runs;
        // Rows whose note changed in place, after every run.
        QList<int> changed;
        bool isEmpty() const { return !reset && runs.isEmpty() && changed.isEmpty(); }
    };

    static constexpr int defaultSize = 200;

    // The notes are the content's filtered ones, newest first; `content` and
    // `zone` outlive the slice. `size`: how many of the newest notes it holds
    // at first.
    TimelineSlice(const FilteredNotes &content, const TimelineZone &zone, int size = defaultSize);

    const QList<Row> &rows() const { return m_rows; }
    int rowCount() const { return int(m_rows.size()); }
    // The note of a note row; null for a header row or a row out of range.
    const Note *noteAt(int row) const;
    QUuid noteIdAt(int row) const;
    // The note's position in the notes; -1 for a header row.
    int noteIndexAt(int row) const;
    QDate dayAt(int row) const;
    // -1 when the note is not loaded (or not in the list).
    int rowOfNote(const QUuid &id) const;

    // notes[firstLoadedIndex, firstLoadedIndex + loadedNoteCount).
    int loadedNoteCount() const { return m_end - m_first; }
    int firstLoadedIndex() const { return m_first; }
    bool hasOlderNotes() const { return m_end < notes().size(); }
    bool hasNewerNotes() const { return m_first > 0; }
    // Notes held after starting afresh (at least one page).
    void setSize(int notes) { m_size = std::max(1, notes); }

    // Starts afresh with `size` notes from `first` on.
    Changes reset(int first = 0);
    // The same notes, grouped into the days of a new zone.
    Changes regroup();
    // Up to `count` older notes above the first row, or newer ones below the
    // last.
    Changes loadOlderNotes(int count);
    Changes loadNewerNotes(int count);
    // Takes the newest (bottom) or oldest (top) notes out.
    Changes dropNewestNotes(int count);
    Changes dropOldestNotes(int count);
    // Makes the note at this index of the notes part of the slice, growing it
    // when the note is near and recentring it otherwise. The caller knows the
    // index: a timeline of 100,000 notes is not searched for it.
    Changes loadIndex(int index);
    // The same for a note by id; -1 when it is not in the notes.
    int indexOfNote(const QUuid &id) const;

    // The notes changed, each change already made to them.
    Changes noteInserted(int index);
    Changes noteChanged(const QUuid &id);
    Changes notesRemoved(const QList<QUuid> &ids);

    // Makes one run of another slice's change here: a list showing a copy of
    // the rows follows them one run at a time.
    void apply(const Change &change);
    // Gives the notes both hold their positions in `other`: between the runs
    // every row still reads its own note.
    void takePositionsFrom(const TimelineSlice &other);

private:
    void rebuild(int first);
    void renumber();
    QList<Row> rowsFor(int newestIndex, int oldestIndex) const;
    void placeNote(int index);
    void insertRows(int position, const QList<Row> &rows);
    void removeRowRuns(QList<int> rows);
    void dropStrayHeaders();
    int noteRowBelow(int row) const;
    Changes taken();
    // Asked each time: a filter change gives the content another list.
    const QList<Note> &notes() const;

    // Pointers, not references: a list showing the rows keeps a copy.
    const FilteredNotes *m_content;
    const TimelineZone *m_zone;
    QList<Row> m_rows;
    int m_first = 0; // newest loaded index of the notes
    int m_end = 0; // one past the oldest loaded index
    int m_size = defaultSize;
    Changes m_changes;
};
