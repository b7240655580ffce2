#include "notes/CalendarViewModel.h"

#include "model/Store.h"
#include "notes/TimelineZone.h"

#include <QLocale>

#include <algorithm>

CalendarViewModel::CalendarViewModel(Store &store, TimelineZone &zone, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_zone(zone)
    , m_selectedMonth(QDateTime::currentDateTime())
{
    connect(&m_store, &Store::changed, this, &CalendarViewModel::storeChanged);
    connect(&m_zone, &TimelineZone::changed, this, &CalendarViewModel::forgetNotes);
}

void CalendarViewModel::setSelectedMonth(const QDateTime &month)
{
    if (!month.isValid() || month == m_selectedMonth)
        return;
    const bool sameGrid = month.date().year() == m_selectedMonth.date().year()
        && month.date().month() == m_selectedMonth.date().month();
    m_selectedMonth = month;
    if (!sameGrid)
        forgetNotes();
    emit selectedMonthChanged();
}

QDate CalendarViewModel::today() const
{
    return m_zone.today();
}

void CalendarViewModel::forgetNotes()
{
    m_stale = true;
    m_daysWithNotes.reset();
    emit allNotesChanged();
}

void CalendarViewModel::moveMonth(int months)
{
    setSelectedMonth(m_selectedMonth.addMonths(months));
}

QString CalendarViewModel::monthTitle() const
{
    return QLocale().toString(m_selectedMonth.date(), QStringLiteral("MMMM yyyy"));
}

QList<QDate> CalendarViewModel::daysInMonth(const QDate &date)
{
    QList<QDate> days;
    const QDate first(date.year(), date.month(), 1);
    if (!first.isValid())
        return days;
    // Qt numbers Monday 1 to Sunday 7; the grid's weeks start on Sunday.
    const QDate start = first.addDays(-(first.dayOfWeek() % 7));
    days.reserve(42);
    for (int i = 0; i < 42; ++i)
        days.append(start.addDays(i));
    return days;
}

void CalendarViewModel::setSelectedDate(const std::optional<QDate> &date)
{
    if (date == m_selectedDate)
        return;
    m_selectedDate = date;
    emit selectedDateChanged();
}

void CalendarViewModel::fetchNotes()
{
    load();
}

const QList<Note> &CalendarViewModel::allNotes() const
{
    if (m_stale)
        load();
    return m_allNotes;
}

QList<Note> CalendarViewModel::notes(const QDate &day) const
{
    const QList<Note> &shown = allNotes();
    if (day < m_firstDay || day > m_lastDay)
        return fetchDays(day, day);
    const QDateTime begin = day.startOfDay(m_zone.zone());
    const QDateTime end = day.addDays(1).startOfDay(m_zone.zone());
    const auto byTime = [](const Note &note, const QDateTime &t) { return note.timestamp < t; };
    const auto first = std::lower_bound(shown.cbegin(), shown.cend(), begin, byTime);
    const auto last = std::lower_bound(first, shown.cend(), end, byTime);
    return QList<Note>(first, last);
}

QSet<QDate> CalendarViewModel::daysWithNotes() const
{
    if (m_daysWithNotes)
        return *m_daysWithNotes;
    QSet<QDate> days;
    if (!m_stale) {
        for (const Note &note : std::as_const(m_allNotes))
            days.insert(m_zone.dayOf(note.timestamp));
    } else {
        NoteFetch fetch;
        fetch.withRelations = false;
        fetch.limit = 1;
        for (const QDate &day : daysInMonth(m_selectedMonth.date())) {
            fetch.from = day.startOfDay(m_zone.zone());
            fetch.until = day.addDays(1).startOfDay(m_zone.zone());
            if (auto first = m_store.fetchNotes(fetch); first && !first->isEmpty())
                days.insert(day);
        }
    }
    m_daysWithNotes = days;
    return days;
}

void CalendarViewModel::load() const
{
    const QList<QDate> grid = daysInMonth(m_selectedMonth.date());
    m_firstDay = grid.first();
    m_lastDay = grid.last();
    m_allNotes = fetchDays(m_firstDay, m_lastDay);
    m_stale = false;
}

// A failed fetch gives no notes.
QList<Note> CalendarViewModel::fetchDays(const QDate &first, const QDate &last) const
{
    NoteFetch fetch;
    fetch.order = NoteFetch::Order::oldestFirst;
    fetch.from = first.startOfDay(m_zone.zone());
    fetch.until = last.addDays(1).startOfDay(m_zone.zone());
    fetch.withRelations = false;
    auto notes = m_store.fetchNotes(fetch);
    return notes ? std::move(*notes) : QList<Note>();
}

void CalendarViewModel::storeChanged(Store::RecordKind kind)
{
    if (kind != Store::RecordKind::note)
        return;
    forgetNotes();
}
