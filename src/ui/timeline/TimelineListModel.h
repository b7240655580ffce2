#pragma once

#include "model/Note.h"

#include <QAbstractListModel>
#include <QDate>
#include <QList>
#include <QSet>
#include <QTimeZone>
#include <QTimer>
#include <QUuid>

class ContentViewModel;
class NotePictures;
class TimelineSelection;

// The timeline as a flat list: a day-header row above each day's notes, the
// oldest day at the top and the newest note in the last row (filteredNotes is
// newest first, so the rows run through it backwards). A day is a run of
// neighbouring notes whose timestamps fall on the same calendar day in the
// model's time zone.
//
// It follows ContentViewModel row by row: an inserted, changed or removed note
// touches only its own rows (and a day header that appears or goes), so the
// view keeps its scroll position and cached row sizes. Only a reset of
// filteredNotes resets the model.
//
// A long timeline is a window of neighbouring notes: the newest ones at first,
// older ones a page at a time as the view reaches the top, and back again
// towards the bottom. The view keeps the window to a few pages, so opening or
// scrolling through 100,000 notes lays out only a few hundred rows. A jump to a
// note far outside the window (a search result, a calendar day, the newest note
// after scrolling far back) recentres the window, which resets the model.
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

    static constexpr int defaultWindow = 200;

    // `window`: how many of the newest notes the rows hold at first. The
    // selection marks are read from `selection`, which outlives the model.
    TimelineListModel(ContentViewModel &content, NotePictures &pictures, const TimelineSelection &selection,
                      QObject *parent = nullptr, int window = defaultWindow);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    ContentViewModel &content() const { return m_content; }
    NotePictures &pictures() const { return m_pictures; }
    const TimelineSelection &selection() const { return m_selection; }

    RowKind rowKind(int row) const;
    // The note of a note row; null for a header row or a row out of range.
    const Note *noteAt(int row) const;
    QUuid noteIdAt(int row) const;
    // The note's position in filteredNotes; -1 for a header row.
    int noteIndexAt(int row) const;
    QDate dayAt(int row) const;
    // -1 when the note is not loaded (or not in the list).
    int rowOfNote(const QUuid &id) const;
    QString dayLabel(int row) const;

    // Day boundaries: the local time zone unless set (tests set one).
    QTimeZone timeZone() const { return m_zone; }
    // Its id, kept: layouts ask for it on every lookup.
    const QByteArray &timeZoneId() const { return m_zoneId; }
    void setTimeZone(const QTimeZone &zone);
    // Takes up the system's time zone when it is no longer the one last seen;
    // run every few seconds.
    void followSystemTimeZone();
    QDate dayOf(const QDateTime &timestamp) const;
    QDate today() const;

    // The window: filteredNotes[firstLoadedIndex, firstLoadedIndex + loadedNoteCount).
    int loadedNoteCount() const { return m_end - m_first; }
    int firstLoadedIndex() const { return m_first; }
    bool hasOlderNotes() const;
    bool hasNewerNotes() const { return m_first > 0; }
    // Adds up to `count` older notes above the first row; returns how many rows
    // were added.
    int loadOlderNotes(int count);
    // Adds up to `count` newer notes below the last row; returns the rows added.
    int loadNewerNotes(int count);
    // Takes the newest (bottom) or oldest (top) notes of the window out.
    void dropNewestNotes(int count);
    void dropOldestNotes(int count);
    // Makes the note part of the window (growing it when the note is near,
    // recentring it otherwise); false when the note is not listed.
    bool ensureNoteLoaded(const QUuid &id);
    // The same for the note at this index of filteredNotes, which the caller
    // knows: a timeline of 100,000 notes is not searched for it.
    void ensureIndexLoaded(int index);
    // Rows the first layout holds after a reset (at least one page).
    void setWindow(int notes);

signals:
    // Rows were added above the first row (older notes loaded).
    void olderNotesLoaded(int rowsAdded);
    // Sent after the rows were grouped again in the new zone.
    void timeZoneChanged();

private:
    struct Row {
        QUuid id; // null for a day header
        QDate day;
        int index = -1; // position in filteredNotes; -1 for a day header
        bool isHeader() const { return index < 0; }
    };

    void rebuild(int first = 0);
    void renumber();
    QList<Row> rowsFor(int newestIndex, int oldestIndex) const;
    void noteInserted(int index);
    void placeNote(int index);
    void noteChanged(const QUuid &id);
    void notesRemoved(const QList<QUuid> &ids);
    void notesReset();
    void insertRows(int position, const QList<Row> &rows);
    void removeRowRuns(QList<int> rows);
    void dropStrayHeaders();
    int noteRowBelow(int row) const;
    int noteRowAbove(int row) const;
    void scheduleMidnight();
    void emitRowChanged(int row);
    void selectionChanged();

    ContentViewModel &m_content;
    NotePictures &m_pictures;
    const TimelineSelection &m_selection;
    QList<Row> m_rows;
    int m_first = 0; // newest loaded index of filteredNotes
    int m_end = 0; // one past the oldest loaded index
    int m_window = defaultWindow;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    QByteArray m_zoneId = m_zone.id();
    QByteArray m_systemZoneId = QTimeZone::systemTimeZoneId();
    QTimer m_midnight;
    QTimer m_zoneCheck;
};
