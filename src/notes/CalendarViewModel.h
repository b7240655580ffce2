#pragma once

#include "model/Note.h"
#include "model/RecordKind.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class Store;
class TimelineZone;

// The month calendar: the month shown, the day picked, the six-week grid and the
// notes of a day. Dates are the user's calendar days in the zone the timeline
// reads its days in, so that a day marked here is a day section there.
//
// It holds the notes of the six weeks shown, not every note: a timeline of
// 100,000 notes takes a second to fetch, while the weeks shown take a
// millisecond, so they can be fetched again whenever the store's notes change.
class CalendarViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QDateTime selectedMonth READ selectedMonth WRITE setSelectedMonth NOTIFY selectedMonthChanged)
    Q_PROPERTY(std::optional<QDate> selectedDate READ selectedDate WRITE setSelectedDate NOTIFY selectedDateChanged)
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY selectedMonthChanged)

public:
    // Shows the current month; its notes are fetched when first asked for.
    // Days begin and end in `zone`, the timeline's; a change marks the days
    // again at once.
    CalendarViewModel(Store &store, TimelineZone &zone, QObject *parent = nullptr);

    // Any moment inside the month shown.
    QDateTime selectedMonth() const { return m_selectedMonth; }
    void setSelectedMonth(const QDateTime &month);
    // The previous and next buttons pass -1 and +1; the day of the month is kept
    // where the month has it, else it becomes the month's last day.
    void moveMonth(int months);
    // The full month name and the four-digit year, in the user's language.
    QString monthTitle() const;
    // 42 days from the Sunday on or before the first of the date's month.
    static QList<QDate> daysInMonth(const QDate &date);

    TimelineZone &zone() const { return m_zone; }
    // The day it is now in that zone, which need not be the system's.
    QDate today() const;

    std::optional<QDate> selectedDate() const { return m_selectedDate; }
    void setSelectedDate(const std::optional<QDate> &date);

    // The notes of the grid of the month shown, oldest first, without
    // attachments and comments.
    void fetchNotes();
    const QList<Note> &allNotes() const;
    // The notes of one day, oldest first; any day, shown or not.
    QList<Note> notes(const QDate &day) const;
    // The days of the grid shown that have a note. Asked of the store day by
    // day (one note each at most), so that the marks of a month of thousands
    // of notes do not wait for all of them to be read.
    QSet<QDate> daysWithNotes() const;

signals:
    void selectedMonthChanged();
    void selectedDateChanged();
    // The notes of the weeks shown may have changed: the marked days too.
    void allNotesChanged();

private:
    void storeChanged(RecordKind kind);
    void load() const;
    void forgetNotes();
    QList<Note> fetchDays(const QDate &first, const QDate &last) const;

    Store &m_store;
    TimelineZone &m_zone;
    QDateTime m_selectedMonth;
    std::optional<QDate> m_selectedDate;
    // Filled again on the first read after a change, so that edits made while the
    // calendar is hidden cost nothing.
    mutable QList<Note> m_allNotes;
    mutable QDate m_firstDay;
    mutable QDate m_lastDay;
    mutable bool m_stale = true;
    mutable std::optional<QSet<QDate>> m_daysWithNotes;
};
