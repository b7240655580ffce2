#include "ui/timeline/TimelineScrollRequests.h"

#include "model/Later.h"
#include "notes/FilteredNotes.h"
#include "notes/TimelineZone.h"

#include <QTimer>

#include <utility>

namespace {

std::optional<QUuid> newestNoteId(const FilteredNotes &content)
{
    const QList<Note> &notes = content.filteredNotes();
    if (notes.isEmpty())
        return std::nullopt;
    return notes.first().id;
}

} // namespace

TimelineScrollRequests::TimelineScrollRequests(const FilteredNotes &content, const TimelineZone &zone,
                                               std::function<bool(const QUuid &)> scrollToNote, QObject *parent)
    : QObject(parent)
    , m_content(content)
    , m_zone(zone)
    , m_scrollToNote(std::move(scrollToNote))
    , m_newestNoteId(newestNoteId(content))
{
    connect(&m_content, &FilteredNotes::filteredNotesChanged, this, &TimelineScrollRequests::watchNewestNote);
}

void TimelineScrollRequests::setScrollToNoteId(const std::optional<QUuid> &id)
{
    if (id == m_scrollToNoteId)
        return;
    m_scrollToNoteId = id;
    emit scrollToNoteIdChanged(id);
    if (id)
        start(*id);
}

void TimelineScrollRequests::watchNewestNote()
{
    const std::optional<QUuid> newest = newestNoteId(m_content);
    if (newest == m_newestNoteId)
        return;
    m_newestNoteId = newest;
    if (!newest)
        return;
    m_shouldHighlightOnScroll = false;
    setScrollToNoteId(newest);
}

void TimelineScrollRequests::start(const QUuid &id)
{
    const bool highlight = m_shouldHighlightOnScroll;
    if (highlight)
        setHighlightedNoteId(id);
    // Coarse timers may fire 5% early; the outline lasts its full time.
    // One scroll: the place it sets holds the note through every later
    // relayout, so no second scroll is needed once rows settle.
    QTimer::singleShot(scrollDelay, Qt::PreciseTimer, this, [this, id] {
        // A later request took this one's place (notes sent in quick
        // succession): its own turn comes, and scrolling back here would leave
        // the newest note out of sight.
        if (m_scrollToNoteId != id)
            return;
        m_scrollToNote(id);
        setScrollToNoteId(std::nullopt);
        m_shouldHighlightOnScroll = true;
    });
    if (highlight)
        QTimer::singleShot(highlightDuration, Qt::PreciseTimer, this, [this] { setHighlightedNoteId(std::nullopt); });
}

void TimelineScrollRequests::requestDay(const QDate &day)
{
    if (!day.isValid())
        return;
    // The first section (newest first) of that day; its last note is the day's
    // oldest, the first one under its label.
    const QList<Note> &notes = m_content.filteredNotes();
    int i = 0;
    while (i < notes.size() && m_zone.dayOf(notes.at(i).timestamp) != day)
        ++i;
    if (i == notes.size())
        return;
    while (i + 1 < notes.size() && m_zone.dayOf(notes.at(i + 1).timestamp) == day)
        ++i;
    const QUuid oldest = notes.at(i).id;
    Later::call(this, [this, oldest] { m_scrollToNote(oldest); });
}

void TimelineScrollRequests::setHighlightedNoteId(const std::optional<QUuid> &id)
{
    if (id == m_highlightedNoteId)
        return;
    const std::optional<QUuid> was = m_highlightedNoteId;
    m_highlightedNoteId = id;
    if (was)
        emit noteRepaintNeeded(*was);
    if (id)
        emit noteRepaintNeeded(*id);
    emit highlightedNoteIdChanged(id);
}
