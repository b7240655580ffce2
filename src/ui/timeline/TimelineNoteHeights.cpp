#include "ui/timeline/TimelineNoteHeights.h"

#include "model/TurnBudget.h"
#include "notes/FilteredNotes.h"
#include "ui/timeline/MessageBubbleLayout.h"
#include "ui/timeline/TimelineListModel.h"
#include "ui/timeline/TimelineRowMeasure.h"
#include "ui/timeline/TimelineScrollMap.h"

#include <QList>

#include <algorithm>

TimelineNoteHeights::TimelineNoteHeights(const FilteredNotes &content, const TimelineListModel &model,
                                         TimelineScrollMap &map, TimelineRowMeasure &measure)
    : m_content(content)
    , m_model(model)
    , m_map(map)
    , m_measure(measure)
{
}

bool TimelineNoteHeights::hasTrueHeight(int index, const Note &note) const
{
    // A layout of another revision, picture count, width or zone is not the
    // note's any longer, whatever height the table holds.
    return m_map.isLaidOut(index) && m_measure.isLaidOut(m_model, note);
}

int TimelineNoteHeights::layOutRow(int row)
{
    const Note *note = m_model.noteAt(row);
    if (!note)
        return MessageBubbleLayout::dayHeaderHeight();
    const int height = m_measure.noteHeight(m_model, *note);
    m_map.setLaidOutHeight(m_model.noteIndexAt(row), height);
    return height;
}

TimelineNoteHeights::Ahead TimelineNoteHeights::layOutAhead(int first, int end, int reach)
{
    const QList<Note> &notes = m_content.filteredNotes();
    Ahead ahead;
    const auto layOut = [&](int i) {
        const Note &note = notes.at(i);
        if (!hasTrueHeight(i, note))
            ahead.moved |= m_map.setLaidOutHeight(i, m_measure.noteHeight(m_model, note));
    };
    for (int i = end; i < std::min(int(notes.size()), end + reach); ++i) {
        if (!TurnBudget::hasTimeAhead())
            return ahead;
        layOut(i);
    }
    for (int i = first - 1; i >= std::max(0, first - reach); --i) {
        if (!TurnBudget::hasTimeAhead())
            return ahead;
        layOut(i);
    }
    ahead.done = true;
    return ahead;
}
