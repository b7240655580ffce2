#include "ui/timeline/TimelineSelection.h"

#include "notes/ContentViewModel.h"
#include "notes/NoteList.h"
#include "notes/NotePictures.h"

#include <algorithm>

namespace {

bool isTextOrEvent(const Note &note)
{
    const Note::NoteType type = note.noteType();
    return type == Note::NoteType::text || type == Note::NoteType::event;
}

} // namespace

TimelineSelection::TimelineSelection(ContentViewModel &contentViewModel, const NotePictures &pictures, QObject *parent)
    : TimelineSelectionMarks(parent)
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

    // What "Select All" took in is told by the notes that join or leave the list.
    const NoteList &list = m_contentViewModel.noteList();
    connect(&list, &NoteList::filteredNoteInserted, this, [this](int index) { notesListedSince(index, 1); });
    connect(&list, &NoteList::filteredNotesAppended, this,
            [this](int count) { notesListedSince(m_contentViewModel.filteredNotes().size() - count, count); });
    connect(&list, &NoteList::filteredNotesRemoved, this, &TimelineSelection::listedNotesLeft);
    connect(&list, &NoteList::filteredNotesAboutToReset, this, &TimelineSelection::keepAsIds);
}

qsizetype TimelineSelection::selectedCount() const
{
    if (!m_everyListed)
        return m_selectedNoteIDs.size();
    const qsizetype listed = std::max<qsizetype>(0, m_contentViewModel.filteredNotes().size() - m_unpicked.size());
    return listed + m_selectedUnlisted.size();
}

bool TimelineSelection::isSelected(const QUuid &noteId) const
{
    if (!m_everyListed)
        return m_selectedNoteIDs.contains(noteId);
    if (m_selectedUnlisted.contains(noteId))
        return true;
    return !m_unpicked.contains(noteId) && isListed(noteId);
}

void TimelineSelection::beginSelection()
{
    if (m_selectionMode)
        return;
    setSelectionMode(true);
    clearSelection();
}

void TimelineSelection::select(const QUuid &noteId)
{
    setSelectionMode(true);
    setSelected(noteId, true);
}

void TimelineSelection::toggle(const QUuid &noteId)
{
    setSelected(noteId, !isSelected(noteId));
    if (selectedCount() == 0)
        leaveSelectionMode();
}

void TimelineSelection::selectAll()
{
    if (m_contentViewModel.filteredNotes().isEmpty())
        return;
    const bool already = m_everyListed && m_unpicked.isEmpty() && m_selectedUnlisted.isEmpty();
    m_everyListed = true;
    m_unpicked.clear();
    m_selectedUnlisted.clear();
    m_selectedNoteIDs.clear();
    if (!already)
        emit selectedNoteIDsChanged();
    setSelectionMode(true);
}

void TimelineSelection::unselectAll()
{
    clearSelection();
}

void TimelineSelection::leaveSelectionMode()
{
    setSelectionMode(false);
    clearSelection();
}

void TimelineSelection::forget(const QUuid &noteId)
{
    setSelected(noteId, false);
    if (selectedCount() == 0)
        leaveSelectionMode();
}

QList<Note> TimelineSelection::selectedNotes() const
{
    QList<Note> notes;
    if (selectedCount() == 0)
        return notes;
    for (const Note &note : m_contentViewModel.filteredNotes()) {
        if (m_everyListed ? m_unpicked.isEmpty() || !m_unpicked.contains(note.id) : m_selectedNoteIDs.contains(note.id))
            notes.append(note);
    }
    return notes;
}

QSet<QUuid> TimelineSelection::selectedIdsInList() const
{
    QSet<QUuid> ids;
    if (selectedCount() == 0)
        return ids;
    if (!m_everyListed) {
        ids.reserve(m_selectedNoteIDs.size());
        for (const QUuid &id : m_selectedNoteIDs) {
            if (isListed(id))
                ids.insert(id);
        }
        return ids;
    }
    const QList<Note> &listed = m_contentViewModel.filteredNotes();
    ids.reserve(std::max<qsizetype>(0, listed.size() - m_unpicked.size()));
    for (const Note &note : listed) {
        if (m_unpicked.isEmpty() || !m_unpicked.contains(note.id))
            ids.insert(note.id);
    }
    return ids;
}

TimelineSelection::MenuState TimelineSelection::menuState() const
{
    MenuState state;
    qsizetype shown = 0;
    bool allTextOrEvent = true;
    bool anyShowsImages = false;
    if (!m_everyListed) {
        // Picked one by one: few, each found by id.
        for (const QUuid &id : m_selectedNoteIDs) {
            const Note *note = m_contentViewModel.noteList().listedNote(id);
            if (!note)
                continue;
            ++shown;
            allTextOrEvent = allTextOrEvent && isTextOrEvent(*note);
            anyShowsImages = anyShowsImages || m_pictures.showsImages(*note);
        }
    } else {
        const QList<Note> &listed = m_contentViewModel.filteredNotes();
        shown = std::max<qsizetype>(0, listed.size() - m_unpicked.size());
        // Pictures kept in a note's own record are known by id, and are few
        // beside the list; the list's pass below looks only at notes with
        // attachments or with their picture bytes at hand.
        const QSet<QUuid> inline_ = m_pictures.inlineImageNoteIds();
        for (const QUuid &id : inline_) {
            if (m_unpicked.contains(id))
                continue;
            const Note *note = m_contentViewModel.noteList().listedNote(id);
            if (note && m_pictures.showsImages(*note)) {
                anyShowsImages = true;
                break;
            }
        }
        const bool noneUnpicked = m_unpicked.isEmpty();
        for (const Note &note : listed) {
            if (allTextOrEvent && !isTextOrEvent(note)) {
                if (!noneUnpicked && m_unpicked.contains(note.id))
                    continue;
                allTextOrEvent = false;
            }
            if (!anyShowsImages && (note.blobsLoaded || !note.attachments.isEmpty())
                && (noneUnpicked || !m_unpicked.contains(note.id)) && m_pictures.showsImages(note))
                anyShowsImages = true;
            if (!allTextOrEvent && anyShowsImages)
                break;
        }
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

void TimelineSelection::clearSelection()
{
    const bool had = selectedCount() > 0;
    m_everyListed = false;
    m_unpicked.clear();
    m_selectedUnlisted.clear();
    m_selectedNoteIDs.clear();
    if (had)
        emit selectedNoteIDsChanged();
}

QSet<QUuid> TimelineSelection::selectedIdSet() const
{
    if (!m_everyListed)
        return m_selectedNoteIDs;
    QSet<QUuid> ids = selectedIdsInList();
    ids.unite(m_selectedUnlisted);
    return ids;
}

bool TimelineSelection::isListed(const QUuid &noteId) const
{
    return m_contentViewModel.noteList().listedNote(noteId) != nullptr;
}

void TimelineSelection::setSelected(const QUuid &noteId, bool selected)
{
    bool changed = false;
    if (!m_everyListed) {
        changed = selected ? !m_selectedNoteIDs.contains(noteId) : m_selectedNoteIDs.remove(noteId);
        if (selected)
            m_selectedNoteIDs.insert(noteId);
    } else if (isListed(noteId)) {
        changed = selected ? m_unpicked.remove(noteId) : !m_unpicked.contains(noteId);
        if (!selected)
            m_unpicked.insert(noteId);
    } else {
        changed = selected ? !m_selectedUnlisted.contains(noteId) : m_selectedUnlisted.remove(noteId);
        if (selected)
            m_selectedUnlisted.insert(noteId);
    }
    if (changed)
        emit selectedNoteIDsChanged();
}

void TimelineSelection::listedNotesLeft(const QList<QUuid> &ids)
{
    if (!m_everyListed)
        return;
    for (const QUuid &id : ids) {
        if (!m_unpicked.remove(id))
            m_selectedUnlisted.insert(id);
    }
}

void TimelineSelection::notesListedSince(qsizetype from, qsizetype count)
{
    if (!m_everyListed)
        return;
    const QList<Note> &listed = m_contentViewModel.filteredNotes();
    for (qsizetype i = std::max<qsizetype>(0, from); i < from + count && i < listed.size(); ++i) {
        const QUuid &id = listed.at(i).id;
        if (!m_selectedUnlisted.remove(id))
            m_unpicked.insert(id);
    }
}

// The list is about to be read anew: the notes "Select All" took in are known
// only while it still holds them.
void TimelineSelection::keepAsIds()
{
    if (!m_everyListed)
        return;
    const QSet<QUuid> ids = selectedIdSet();
    m_everyListed = false;
    m_unpicked.clear();
    m_selectedUnlisted.clear();
    m_selectedNoteIDs = ids;
}
