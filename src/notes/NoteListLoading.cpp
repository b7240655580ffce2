// Reading the notes: every one at once, or the newest first and the rest on
// the loader's thread, taken in over the next turns with the counts kept for
// the whole list meanwhile.
#include "notes/NoteList.h"

#include "model/RoomAtFront.h"
#include "model/Store.h"
#include "model/TurnBudget.h"
#include "model/WhenFinished.h"

#include <QElapsedTimer>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

namespace {

std::optional<NoteCounts> countStored(const QString &path, const std::atomic<bool> *stop)
{
    auto store = Store::openWorker(path, stop);
    if (!store)
        return std::nullopt;
    auto counts = (*store)->countNotesByKind();
    return counts ? std::optional<NoteCounts>(std::move(*counts)) : std::nullopt;
}

} // namespace

std::optional<NoteList::WholeRead> NoteList::readWhole(const QString &path, const std::atomic<bool> *stop)
{
    auto store = Store::openWorker(path, stop);
    if (!store)
        return std::nullopt;
    auto notes = (*store)->fetchNotes();
    auto inlineImages = (*store)->fetchNoteIdsWithInlineImages();
    if (!notes || !inlineImages)
        return std::nullopt;
    return WholeRead{std::move(*notes), std::move(*inlineImages)};
}

void NoteList::fetchNotes()
{
    m_refetch.cancel();
    // A staged fetch still on its way is overtaken by this one.
    ++m_fetchGeneration;
    m_loading.reset();
    m_appendRest.cancel();
    auto notes = m_store.fetchNotes();
    auto inlineImages = m_store.fetchNoteIdsWithInlineImages();
    m_inlineImageNotes = inlineImages ? std::move(*inlineImages) : QSet<QUuid>();
    // Others may have changed any note's picture bytes.
    emit notePicturesReset();
    resetNotes(notes ? std::move(*notes) : QList<Note>());
}

// The first notes now; the counts the store keeps in its indexes and then the
// rest from a connection on the loader's thread, which the window does not
// wait for: counting a large store's notes takes longer than reading the
// first screen of them.
void NoteList::loadInStages(int firstNotes, bool restWhenAsked)
{
    m_heldRest = nullptr;
    m_refetch.cancel();
    const quint64 generation = ++m_fetchGeneration;
    NoteFetch fetch;
    fetch.limit = firstNotes;
    auto notes = m_store.fetchNotes(fetch);
    if (!notes) {
        fetchNotes();
        return;
    }
    if (notes->size() < firstNotes) {
        // That was every note.
        m_inlineImageNotes.clear();
        if (auto inlineImages = m_store.fetchNoteIdsWithInlineImages())
            m_inlineImageNotes = std::move(*inlineImages);
        emit notePicturesReset();
        resetNotes(std::move(*notes));
        return;
    }
    auto inlineImages = m_store.fetchNoteIdsWithInlineImages(notes->constLast().timestamp);
    if (!inlineImages) {
        fetchNotes();
        return;
    }
    m_inlineImageNotes = std::move(*inlineImages);
    emit notePicturesReset();
    m_loading.emplace();
    resetNotes(std::move(*notes));
    // Until the store's counts come there are none: the first notes' would be
    // wrong ones.
    m_countsKnown = false;
    emit countsChanged();
    const auto counted = QtConcurrent::run(
        &m_loader, [path = m_store.path(), stop = m_stopLoading] { return countStored(path, stop.get()); });
    whenFinished(counted, this, [this, generation](QFuture<std::optional<NoteCounts>> done) {
        // A change of the list since the fetch began may or may not be in the
        // store's counts: the whole list's counts take their place instead.
        if (generation != m_fetchGeneration || !m_loading || m_loading->changedBeforeCounts || m_countsKnown)
            return;
        const std::optional<NoteCounts> counts = done.resultCount() > 0 ? done.result() : std::nullopt;
        if (!counts)
            return;
        m_noteTotal = counts->total;
        m_eventCount = int(counts->events);
        m_categoryCounts.clear();
        for (auto it = counts->perCategory.cbegin(); it != counts->perCategory.cend(); ++it)
            m_categoryCounts.insert(it.key(), int(it.value()));
        m_countsKnown = true;
        emit countsChanged();
    });

    m_heldRest = [this, generation] { readRest(generation); };
    if (!restWhenAsked)
        loadRest();
}

void NoteList::loadRest()
{
    if (m_heldRest)
        std::exchange(m_heldRest, nullptr)();
}

void NoteList::readRest(quint64 generation)
{
    // A fetch since has taken this one's place.
    if (generation != m_fetchGeneration || !m_loading)
        return;
    const auto read = QtConcurrent::run(
        &m_loader, [path = m_store.path(), stop = m_stopLoading] { return readWhole(path, stop.get()); });
    whenFinished(read, this, [this, generation](QFuture<std::optional<WholeRead>> done) {
        if (generation != m_fetchGeneration || !m_loading)
            return;
        // Taken, not copied: a list still shared with the future would be
        // copied whole on the first note moved out of it.
        std::optional<WholeRead> rest = done.takeResult();
        if (!rest) {
            fetchNotes();
            return;
        }
        // Pictures of notes that were listed already are known and kept up to
        // date here; the rest are as read.
        for (const Note &note : std::as_const(m_allNotes))
            rest->inlineImageNotes.remove(note.id);
        for (const Note &note : std::as_const(m_allNotes)) {
            if (m_inlineImageNotes.contains(note.id))
                rest->inlineImageNotes.insert(note.id);
        }
        m_inlineImageNotes = std::move(rest->inlineImageNotes);
        m_loading->rest = std::move(rest->notes);
        const qsizetype total = m_allNotes.size() + m_loading->rest.size();
        m_allNotes = withRoomAtFront<Note>(total, [this](QList<Note> &notes) {
            for (Note &note : m_allNotes)
                notes.append(std::move(note));
        });
        m_revisions.reserve(total);
        m_allIndex.reserve(total);
        // From here the counts are kept for the whole list as well, to take
        // the store's place once the rest is in.
        Loading &loading = *m_loading;
        loading.counting = true;
        for (const Note &note : std::as_const(m_allNotes))
            countLoading(note, 1);
        appendRest();
    });
}

// One slice of the rest per turn, within the turn's time, so that the window
// keeps answering. Notes listed already (the first ones, and any stored since)
// and notes removed meanwhile are left out.
void NoteList::appendRest()
{
    constexpr qsizetype step = 64;
    if (!m_loading)
        return;
    Loading &loading = *m_loading;
    const qint64 leftNs = TurnBudget::leftNs();
    if (leftNs <= 0) {
        m_appendRest.ask();
        return;
    }
    const qsizetype from = m_allNotes.size();
    const qsizetype shownFrom = m_filteredNotes.size();
    const qsizetype startedAt = loading.appended;
    // The timeline measures each note it is handed in this same turn, after
    // this loop: the slice is sized on what a note cost last turn, both
    // together, so that the two keep to the time left.
    const qsizetype until = std::min(loading.rest.size(),
                                     startedAt + std::max(step, qsizetype(leftNs / loading.nsPerNote)));
    QElapsedTimer clock;
    clock.start();
    while (loading.appended < until && TurnBudget::hasTime()) {
        const qsizetype end = std::min(until, loading.appended + step);
        for (qsizetype i = loading.appended; i < end; ++i) {
            Note &note = loading.rest[i];
            if (loading.removed.contains(note.id) || m_allIndex.find(m_allNotes, note.id) >= 0)
                continue;
            bump(note.id);
            countLoading(note, 1);
            // A filter still on its way reaches these notes itself.
            if (m_filterActive && m_filterFrom < 0 && isShown(note))
                m_filteredNotes.append(note);
            m_allNotes.append(std::move(note));
            m_allIndex.appended(m_allNotes, m_allNotes.size() - 1);
        }
        loading.appended = end;
    }
    if (m_filterActive)
        m_filteredIndex.appended(m_filteredNotes, shownFrom);
    const qsizetype shown = m_filterActive ? m_filteredNotes.size() - shownFrom : m_allNotes.size() - from;
    if (shown > 0)
        emit filteredNotesAppended(int(shown));
    if (const qsizetype taken = loading.appended - startedAt; taken > 0)
        loading.nsPerNote = std::max<qint64>(1, clock.nsecsElapsed() / taken);
    if (loading.appended < loading.rest.size()) {
        m_appendRest.ask();
        return;
    }
    finishLoading();
}

void NoteList::finishLoading()
{
    Loading loading = std::move(*m_loading);
    m_loading.reset();
    // A hundred thousand emptied notes are let go on the loader's thread.
    QtConcurrent::run(&m_loader, [rest = std::move(loading.rest)] {});
    // The store's counts did not follow notes changed while they were not listed.
    m_categoryCounts = std::move(loading.categoryCounts);
    m_eventCount = loading.eventCount;
    m_noteTotal = loading.noteTotal;
    m_countsKnown = true;
    // Notes this model changed while they were not listed yet: the rest may
    // hold them as they were.
    QList<Note> current;
    for (const QUuid &id : std::as_const(loading.unlistedChanges)) {
        if (m_allIndex.find(m_allNotes, id) < 0)
            continue;
        if (auto stored = m_store.fetchNote(id); stored && *stored)
            current.append(withoutBlobs(**stored));
    }
    emit countsChanged();
    listChanged();
    if (!current.isEmpty())
        replaceNotes(current);
    emit allNotesLoaded();
    if (loading.othersWrote)
        followStore();
    else if (loading.writtenElsewhere)
        followElsewhere();
}

void NoteList::changedWhileUnlisted(const QUuid &id)
{
    if (m_loading)
        m_loading->unlistedChanges.insert(id);
}

void NoteList::countLoading(const Note &note, int delta)
{
    if (!m_loading || !m_loading->counting)
        return;
    m_loading->noteTotal += delta;
    if (note.categoryId)
        m_loading->categoryCounts[*note.categoryId] += delta;
    if (note.isEvent())
        m_loading->eventCount += delta;
}
