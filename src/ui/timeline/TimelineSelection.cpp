#include "ui/timeline/TimelineSelection.h"

#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"

TimelineSelection::TimelineSelection(ContentViewModel &contentViewModel, const NotePictures &pictures, QObject *parent)
    : QObject(parent)
    , m_contentViewModel(contentViewModel)
    , m_pictures(pictures)
{
    connect(&m_contentViewModel, &ContentViewModel::selectedCategoryChanged, this, [this] {
        // A rename of the same category is no switch of the list.
        const auto &category = m_contentViewModel.selectedCategory();
        const std::optional<QUuid> shown = category ? std::optional<QUuid>(category->id) : std::nullopt;
        if (shown != m_shownCategoryId) {
            m_shownCategoryId = shown;
            leaveSelectionMode();
        }
    });
    connect(&m_contentViewModel, &ContentViewModel::filterOnlyEventsChanged, this,
            &TimelineSelection::leaveSelectionMode);
    const auto &category = m_contentViewModel.selectedCategory();
    m_shownCategoryId = category ? std::optional<QUuid>(category->id) : std::nullopt;
}

void TimelineSelection::beginSelection()
{
    if (m_selectionMode)
        return;
    setSelectionMode(true);
    setSelectedNoteIDs({});
}

void TimelineSelection::select(const QUuid &noteId)
{
    setSelectionMode(true);
    QSet<QUuid> ids = m_selectedNoteIDs;
    ids.insert(noteId);
    setSelectedNoteIDs(ids);
}

void TimelineSelection::toggle(const QUuid &noteId)
{
    QSet<QUuid> ids = m_selectedNoteIDs;
    if (!ids.remove(noteId))
        ids.insert(noteId);
    setSelectedNoteIDs(ids);
    if (ids.isEmpty())
        leaveSelectionMode();
}

void TimelineSelection::selectAll()
{
    const QList<Note> &notes = m_contentViewModel.filteredNotes();
    QSet<QUuid> ids;
    ids.reserve(notes.size());
    for (const Note &note : notes)
        ids.insert(note.id);
    if (ids.isEmpty())
        return;
    setSelectedNoteIDs(ids);
    setSelectionMode(true);
}

void TimelineSelection::unselectAll()
{
    setSelectedNoteIDs({});
}

void TimelineSelection::leaveSelectionMode()
{
    setSelectionMode(false);
    setSelectedNoteIDs({});
}

void TimelineSelection::forget(const QUuid &noteId)
{
    QSet<QUuid> ids = m_selectedNoteIDs;
    ids.remove(noteId);
    setSelectedNoteIDs(ids);
    if (ids.isEmpty())
        leaveSelectionMode();
}

QList<Note> TimelineSelection::selectedNotes() const
{
    QList<Note> notes;
    if (m_selectedNoteIDs.isEmpty())
        return notes;
    for (const Note &note : m_contentViewModel.filteredNotes()) {
        if (m_selectedNoteIDs.contains(note.id))
            notes.append(note);
    }
    return notes;
}

QSet<QUuid> TimelineSelection::selectedIdsInList() const
{
    QSet<QUuid> ids;
    if (m_selectedNoteIDs.isEmpty())
        return ids;
    ids.reserve(m_selectedNoteIDs.size());
    for (const Note &note : m_contentViewModel.filteredNotes()) {
        if (m_selectedNoteIDs.contains(note.id))
            ids.insert(note.id);
    }
    return ids;
}

TimelineSelection::MenuState TimelineSelection::menuState() const
{
    MenuState state;
    if (m_selectedNoteIDs.isEmpty())
        return state;
    int shown = 0;
    bool allTextOrEvent = true;
    bool anyShowsImages = false;
    for (const Note &note : m_contentViewModel.filteredNotes()) {
        if (!m_selectedNoteIDs.contains(note.id))
            continue;
        ++shown;
        const Note::NoteType type = note.noteType();
        allTextOrEvent = allTextOrEvent && (type == Note::NoteType::text || type == Note::NoteType::event);
        anyShowsImages = anyShowsImages || m_pictures.showsImages(note);
    }
    state.anySelectedInList = shown > 0;
    state.canSwitchTypes = shown > 0 && allTextOrEvent;
    state.canCombine = shown >= 2 && !anyShowsImages;
    return state;
}

void TimelineSelection::setSelectionMode(bool on)
{
    if (on == m_selectionMode)
        return;
    m_selectionMode = on;
    emit selectionModeChanged();
}

void TimelineSelection::setSelectedNoteIDs(const QSet<QUuid> &ids)
{
    if (ids == m_selectedNoteIDs)
        return;
    m_selectedNoteIDs = ids;
    emit selectedNoteIDsChanged();
}
