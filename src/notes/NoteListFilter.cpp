// The category and checklist filter: which notes it lets through, and a new
// filter's pass over a long list in slices, newest first.
#include "notes/NoteList.h"

#include "model/RoomAtFront.h"
#include "model/TurnBudget.h"

#include <QElapsedTimer>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

namespace {

bool sameFields(const Category &a, const Category &b)
{
    return a.id == b.id && a.name == b.name && a.color == b.color && a.createdAt == b.createdAt
        && a.inputModeRawValue == b.inputModeRawValue && a.stickToTop == b.stickToTop
        && a.polishTextForVoice == b.polishTextForVoice;
}

} // namespace

void NoteList::setSelectedCategory(const std::optional<Category> &category)
{
    setFilter(category, m_filterOnlyEvents);
}

void NoteList::setFilterOnlyEvents(bool onlyEvents)
{
    setFilter(m_selectedCategory, onlyEvents);
}

void NoteList::setFilter(const std::optional<Category> &category, bool onlyEvents)
{
    const bool sameCategory = category.has_value() == m_selectedCategory.has_value()
        && (!category || sameFields(*category, *m_selectedCategory));
    const bool sameEvents = onlyEvents == m_filterOnlyEvents;
    if (sameCategory && sameEvents)
        return;
    // A category renamed or recoloured lets the same notes through.
    const bool sameCategoryFilter = category.has_value() == m_selectedCategory.has_value()
        && (!category || category->id == m_selectedCategory->id);
    m_selectedCategory = category;
    m_filterOnlyEvents = onlyEvents;
    if (!sameCategoryFilter || !sameEvents)
        refilter();
    if (!sameCategory)
        emit selectedCategoryChanged();
    if (!sameEvents)
        emit filterOnlyEventsChanged();
}

// Where the note at this position of allNotes stands among the shown notes.
qsizetype NoteList::filteredIndexFor(qsizetype allIndex) const
{
    if (!m_filterActive)
        return allIndex;
    qsizetype shown = 0;
    for (qsizetype i = 0; i < allIndex; ++i)
        shown += isShown(m_allNotes.at(i));
    return shown;
}

bool NoteList::isShown(const Note &note) const
{
    if (m_filterOnlyEvents && !note.isEvent())
        return false;
    if (m_selectedCategory && note.categoryId != m_selectedCategory->id)
        return false;
    return true;
}

void NoteList::refilter()
{
    // Lists up to this long are filtered at once, in a few milliseconds.
    constexpr qsizetype filteredAtOnce = 4096;
    // The first slice looks for this many notes (more than the first screen
    // holds) or runs this long, whichever comes first.
    constexpr qsizetype shownFirst = 400;
    constexpr qint64 firstSliceNs = 4'000'000;
    m_filterRest.cancel();
    m_filterFrom = -1;
    m_filterActive = m_filterOnlyEvents || m_selectedCategory.has_value();
    // A long list of notes shown before is let go of on the loader's thread.
    if (m_filteredNotes.size() > filteredAtOnce)
        QtConcurrent::run(&m_loader, [shown = std::move(m_filteredNotes), index = std::exchange(m_filteredIndex, {})] {});
    m_filteredNotes.clear();
    m_filteredIndex.build(m_filteredNotes);
    if (m_filterActive) {
        m_filteredNotes = withRoomAtFront<Note>(m_allNotes.size(), [](QList<Note> &) {});
        m_filterFrom = 0;
        // The first slice is what the screen shows next: it runs its time even
        // when this turn's slices have spent theirs, and counts against the
        // turn all the same.
        if (m_allNotes.size() <= filteredAtOnce)
            filterOn(wholeList);
        else
            filterOn(firstSliceNs, shownFirst);
        if (m_filterFrom >= 0)
            m_filterRest.ask();
    }
    emit filteredNotesReset();
    emit filteredNotesChanged();
}

qsizetype NoteList::filterOn(qint64 atLeastNs, qsizetype wanted)
{
    constexpr qsizetype step = 256;
    if (m_filterFrom < 0)
        return 0;
    const qsizetype shownFrom = m_filteredNotes.size();
    QElapsedTimer clock;
    clock.start();
    // A slice that must run its time takes its first step whatever the clock
    // says: on a busy machine the thread may lose its processor for longer than
    // the slice's time before the first look at the clock, and the screen would
    // show no notes for a turn.
    bool firstStep = atLeastNs > 0;
    // The index takes each step's notes within the step: indexing a few
    // thousand ids after the loop ran past the turn's time.
    while (m_filterFrom < m_allNotes.size() && m_filteredNotes.size() - shownFrom < wanted
           && (std::exchange(firstStep, false) || TurnBudget::hasTime() || clock.nsecsElapsed() < atLeastNs)) {
        const qsizetype stepFrom = m_filteredNotes.size();
        const qsizetype end = std::min(m_allNotes.size(), m_filterFrom + step);
        for (qsizetype i = m_filterFrom; i < end; ++i) {
            if (isShown(m_allNotes.at(i)))
                m_filteredNotes.append(m_allNotes.at(i));
        }
        m_filterFrom = end;
        m_filteredIndex.appended(m_filteredNotes, stepFrom);
    }
    if (m_filterFrom >= m_allNotes.size())
        m_filterFrom = -1;
    return m_filteredNotes.size() - shownFrom;
}

void NoteList::filterRest()
{
    const qsizetype joined = filterOn(0);
    if (joined > 0)
        emit filteredNotesAppended(int(joined));
    if (m_filterFrom >= 0)
        return;
    m_filterRest.cancel();
    emit filteredNotesChanged();
}

void NoteList::finishFiltering()
{
    if (m_filterFrom < 0)
        return;
    m_filterRest.cancel();
    const qsizetype joined = filterOn(wholeList);
    if (joined > 0)
        emit filteredNotesAppended(int(joined));
    emit filteredNotesChanged();
}
