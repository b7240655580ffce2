// The list itself: lookups, the changes of notes stored already as row
// signals, the counts and revisions, and the indexes kept up with them.
#include "notes/NoteList.h"

#include "model/RoomAtFront.h"
#include "model/Store.h"
#include "model/TurnBudget.h"

#include <algorithm>
#include <utility>

NoteList::NoteList(Store &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    connect(&m_store, &Store::changedBy, this, [this](Store::RecordKind kind, const QObject *writer, bool elsewhere) {
        // Own writes are already in allNotes.
        if (writer == this)
            return;
        switch (kind) {
        case Store::RecordKind::category:
            followCategories();
            break;
        case Store::RecordKind::note:
        case Store::RecordKind::attachment:
        case Store::RecordKind::comment:
            othersWroteNotes(elsewhere);
            break;
        default:
            break;
        }
    });
    m_loader.setMaxThreadCount(1);
}

NoteList::~NoteList()
{
    // The loader reads through a connection of its own; it ends before the store.
    // Reading the rest of a large store is abandoned rather than waited for.
    m_stopLoading->store(true);
    m_loader.waitForDone();
}

Note NoteList::withoutBlobs(Note note)
{
    note.imageDataArray.reset();
    note.imagePreviewDataArray.reset();
    note.linkImageData.reset();
    note.blobsLoaded = false;
    return note;
}

void NoteList::setHasInlinePictures(const QUuid &id, bool has)
{
    if (has)
        m_inlineImageNotes.insert(id);
    else
        m_inlineImageNotes.remove(id);
}

void NoteList::picturesWritten(const QUuid &id, int inlineCount)
{
    emit notePicturesChanged(id, inlineCount);
}

const Note *NoteList::note(const QUuid &id) const
{
    const qsizetype index = m_allIndex.find(m_allNotes, id);
    return index < 0 ? nullptr : &m_allNotes.at(index);
}

const Note *NoteList::listedNote(const QUuid &id) const
{
    if (!m_filterActive)
        return note(id);
    const qsizetype index = m_filteredIndex.find(m_filteredNotes, id);
    return index < 0 ? nullptr : &m_filteredNotes.at(index);
}

QList<Note> NoteList::selectedNotes(const QSet<QUuid> &ids) const
{
    QList<Note> out;
    if (ids.isEmpty())
        return out;
    for (const Note &note : m_allNotes) {
        if (ids.contains(note.id))
            out.append(note);
    }
    return out;
}

int NoteList::noteCount(std::optional<QUuid> categoryId) const
{
    if (!m_countsKnown)
        return -1;
    return int(categoryId ? m_categoryCounts.value(*categoryId, 0) : m_noteTotal);
}

void NoteList::editListed(const QUuid &id, const std::function<void(Note &)> &edit)
{
    const qsizetype index = m_allIndex.find(m_allNotes, id);
    if (index < 0) {
        if (m_loading)
            m_loading->unlistedChanges.insert(id);
        return;
    }
    Note updated = m_allNotes.at(index);
    edit(updated);
    replaceNotes({updated});
}

void NoteList::resetNotes(QList<Note> notes)
{
    emit filteredNotesAboutToReset();
    m_allNotes = withRoomAtFront<Note>(notes.size(), [&notes](QList<Note> &list) {
        for (Note &note : notes)
            list.append(std::move(note));
    });
    // Indexed now, in the turn that read them, rather than at the first lookup,
    // which may be a keystroke's.
    m_allIndex.build(m_allNotes);
    ++m_listGeneration;
    m_categoryCounts.clear();
    m_eventCount = 0;
    m_noteTotal = 0;
    m_countsKnown = true;
    for (const Note &note : std::as_const(m_allNotes)) {
        count(note, 1);
        bump(note.id);
    }
    emit countsChanged();
    emit allNotesChanged();
    refilter();
}

void NoteList::insertNotes(const QList<Note> &notes, qsizetype at)
{
    finishFiltering();
    for (const Note &note : notes) {
        m_allNotes.insert(at, note);
        m_allIndex.inserted(m_allNotes, at);
        count(note, 1);
        bump(note.id);
        if (m_filterActive) {
            if (isShown(note)) {
                const qsizetype shownAt = filteredIndexFor(at);
                m_filteredNotes.insert(shownAt, note);
                m_filteredIndex.inserted(m_filteredNotes, shownAt);
                emit filteredNoteInserted(int(shownAt));
            }
        } else {
            emit filteredNoteInserted(int(at));
        }
        ++at;
    }
    emit countsChanged();
    listChanged();
    indexesShifted();
}

void NoteList::replaceNotes(const QList<Note> &notes)
{
    finishFiltering();
    bool countsMoved = false;
    for (const Note &note : notes) {
        const qsizetype index = m_allIndex.find(m_allNotes, note.id);
        if (index < 0) {
            if (m_loading)
                m_loading->unlistedChanges.insert(note.id);
            continue;
        }
        Note &listed = m_allNotes[index];
        if (listed.categoryId != note.categoryId || listed.isEvent() != note.isEvent()) {
            count(listed, -1);
            count(note, 1);
            countsMoved = true;
        }
        const bool wasShown = isShown(listed);
        listed = note;
        bump(note.id);
        if (!m_filterActive) {
            emit filteredNoteChanged(note.id);
            continue;
        }
        const bool shown = isShown(note);
        const qsizetype shownIndex = wasShown ? m_filteredIndex.find(m_filteredNotes, note.id) : -1;
        if (shownIndex >= 0 && shown) {
            m_filteredNotes[shownIndex] = note;
            emit filteredNoteChanged(note.id);
        } else if (shownIndex >= 0) {
            m_filteredNotes.removeAt(shownIndex);
            m_filteredIndex.removed({note.id}, {shownIndex});
            emit filteredNotesRemoved({note.id});
        } else if (shown) {
            const qsizetype shownAt = filteredIndexFor(index);
            m_filteredNotes.insert(shownAt, note);
            m_filteredIndex.inserted(m_filteredNotes, shownAt);
            emit filteredNoteInserted(int(shownAt));
        }
    }
    if (countsMoved)
        emit countsChanged();
    listChanged();
    indexesShifted();
}

void NoteList::removeNotes(const QSet<QUuid> &ids)
{
    finishFiltering();
    if (m_loading)
        m_loading->removed.unite(ids);
    QList<QUuid> shownRemoved;
    const QList<QUuid> removed = takeOut(m_allNotes, m_allIndex, ids, [&](const Note &note) {
        if (isShown(note))
            shownRemoved.append(note.id);
        count(note, -1);
    });
    if (removed.isEmpty())
        return;
    for (const QUuid &id : std::as_const(removed))
        m_revisions.remove(id);
    emit notesLeft(removed);
    if (m_filterActive && !shownRemoved.isEmpty())
        takeOut(m_filteredNotes, m_filteredIndex, ids, [](const Note &) {});
    if (!shownRemoved.isEmpty())
        emit filteredNotesRemoved(shownRemoved);
    emit countsChanged();
    listChanged();
    indexesShifted();
}

// Takes the notes with these ids out of the list, keeping the order of the
// rest, tells the index where they stood, and hands each to `leaving` first,
// in list order. The index finds them: the notes before the first stay put.
QList<QUuid> NoteList::takeOut(QList<Note> &notes, NoteIndex &index, const QSet<QUuid> &ids,
                               const std::function<void(const Note &)> &leaving)
{
    QList<qsizetype> positions;
    positions.reserve(ids.size());
    for (const QUuid &id : ids) {
        if (const qsizetype at = index.find(notes, id); at >= 0)
            positions.append(at);
    }
    QList<QUuid> removed;
    if (positions.isEmpty())
        return removed;
    std::sort(positions.begin(), positions.end());
    removed.reserve(positions.size());
    qsizetype kept = positions.constFirst();
    qsizetype next = 0;
    for (qsizetype i = kept; i < notes.size(); ++i) {
        if (next < positions.size() && positions.at(next) == i) {
            leaving(notes.at(i));
            removed.append(notes.at(i).id);
            ++next;
        } else {
            notes[kept++] = std::move(notes[i]);
        }
    }
    notes.remove(kept, notes.size() - kept);
    index.removed(removed, positions);
    return removed;
}

// Notes put in the middle of a list or taken out of it leave shifts for the
// indexes' lookups to apply; they are worked into the indexes in idle slices.
void NoteList::indexesShifted()
{
    if ((m_allIndex.hasShifts() || m_filteredIndex.hasShifts()) && !m_foldIndexes.isPending())
        m_foldIndexes.ask();
}

void NoteList::foldIndexes()
{
    constexpr qsizetype step = 1024;
    bool done = false;
    while (!done && TurnBudget::hasTime()) {
        const bool allDone = m_allIndex.fold(m_allNotes, step);
        done = m_filteredIndex.fold(m_filteredNotes, step) && allDone;
    }
    if (done)
        m_foldIndexes.cancel();
}

void NoteList::listChanged()
{
    ++m_listGeneration;
    emit allNotesChanged();
    emit filteredNotesChanged();
}

void NoteList::count(const Note &note, int delta)
{
    countLoading(note, delta);
    if (!m_countsKnown && m_loading)
        m_loading->changedBeforeCounts = true;
    m_noteTotal += delta;
    if (note.categoryId)
        m_categoryCounts[*note.categoryId] += delta;
    if (note.isEvent())
        m_eventCount += delta;
}

void NoteList::bump(const QUuid &id)
{
    m_revisions.insert(id, ++m_lastRevision);
}
