#include "notes/NoteList.h"

#include "model/WhenFinished.h"
#include "model/RoomAtFront.h"
#include "model/Store.h"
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

// Every note and which of them hold pictures of their own, read through a
// connection of the loader's thread.
struct WholeRead {
    QList<Note> notes;
    QSet<QUuid> inlineImageNotes;
};

std::optional<WholeRead> readWhole(const QString &path, const std::atomic<bool> *stop)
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

std::optional<NoteCounts> countStored(const QString &path, const std::atomic<bool> *stop)
{
    auto store = Store::openWorker(path, stop);
    if (!store)
        return std::nullopt;
    auto counts = (*store)->countNotesByKind();
    return counts ? std::optional<NoteCounts>(std::move(*counts)) : std::nullopt;
}

} // namespace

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

void NoteList::changedWhileUnlisted(const QUuid &id)
{
    if (m_loading)
        m_loading->unlistedChanges.insert(id);
}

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

// Compared with the whole list once it is all in.
void NoteList::othersWroteNotes(bool elsewhere)
{
    if (m_loading && elsewhere)
        m_loading->writtenElsewhere = true;
    else if (m_loading)
        m_loading->othersWrote = true;
    else if (elsewhere)
        m_followElsewhere.ask();
    else
        m_refetch.ask();
}

// What others in this application wrote, on the next turn of the event loop:
// compared with a fresh read, and applied as followElsewhere() applies it.
void NoteList::followStore()
{
    if (m_loading) {
        m_loading->othersWrote = true;
        return;
    }
    auto fetched = m_store.fetchNotes();
    if (!fetched)
        return;
    if (auto inlineImages = m_store.fetchNoteIdsWithInlineImages())
        m_inlineImageNotes = std::move(*inlineImages);
    applyMerge(NoteListMerge::merge(listed(), std::move(*fetched)));
}

NoteListMerge::Listed NoteList::listed() const
{
    return {m_allNotes, m_revisions, m_lastRevision, m_filterOnlyEvents,
            m_selectedCategory ? std::optional<QUuid>(m_selectedCategory->id) : std::nullopt};
}

// What another connection wrote (another process, mostly), worked out on the
// loader's thread from the list as it stands and a fresh read there. A few
// changed notes are reported row by row; many as one grouped change: the list
// laid out afresh there, taken over here, and the rows reset. Whatever this
// model changed meanwhile makes it read again.
void NoteList::followElsewhere()
{
    if (m_loading) {
        m_loading->writtenElsewhere = true;
        return;
    }
    if (m_following) {
        m_followAgain = true;
        return;
    }
    m_following = true;
    m_followAgain = false;
    const quint64 generation = m_listGeneration;
    const auto shownFilter = [this] {
        return std::pair(m_filterOnlyEvents, m_selectedCategory ? std::optional(m_selectedCategory->id) : std::nullopt);
    };
    const auto filter = shownFilter();
    struct Followed {
        NoteListMerge::Result merged;
        QSet<QUuid> inlineImageNotes;
    };
    const auto merged = QtConcurrent::run(
        &m_loader, [path = m_store.path(), stop = m_stopLoading, listed = listed()]() -> std::optional<Followed> {
            std::optional<WholeRead> read = readWhole(path, stop.get());
            if (!read)
                return std::nullopt;
            return Followed{NoteListMerge::merge(listed, std::move(read->notes)), std::move(read->inlineImageNotes)};
        });
    whenFinished(merged, this, [this, generation, filter, shownFilter](QFuture<std::optional<Followed>> done) {
        m_following = false;
        std::optional<Followed> followed = done.takeResult();
        if (followed && !m_loading && generation == m_listGeneration) {
            m_inlineImageNotes = std::move(followed->inlineImageNotes);
            const bool grouped = followed->merged.grouped.has_value();
            applyMerge(std::move(followed->merged));
            // The shown notes of a grouped change were filtered as the list
            // was when it started: another filter chosen meanwhile applies now.
            if (grouped && filter != shownFilter())
                refilter();
        } else if (followed) {
            m_followAgain = true;
        }
        if (m_followAgain)
            followElsewhere();
    });
}

void NoteList::applyMerge(NoteListMerge::Result merged)
{
    // Their picture bytes are not compared (list fetches leave them out).
    for (const Note &note : std::as_const(merged.changed))
        emit notePicturesChanged(note.id, -1);
    if (!merged.grouped) {
        if (!merged.gone.isEmpty())
            removeNotes(merged.gone);
        if (!merged.changed.isEmpty())
            replaceNotes(merged.changed);
        // Each before the first listed note older than it, as one pass finds them.
        qsizetype at = 0;
        for (const Note &note : std::as_const(merged.added)) {
            while (at < m_allNotes.size() && m_allNotes.at(at).timestamp >= note.timestamp)
                ++at;
            insertNotes({note}, at++);
        }
        return;
    }
    NoteListMerge::Grouped &grouped = *merged.grouped;
    // The shown notes come with the change, filtered as the list was.
    m_filterRest.cancel();
    m_filterFrom = -1;
    emit filteredNotesAboutToReset();
    if (!merged.gone.isEmpty())
        emit notesLeft(merged.gone.values());
    // A hundred thousand notes let go of are let go on the loader's thread.
    QtConcurrent::run(&m_loader,
                      [old = std::move(m_allNotes), shown = std::move(m_filteredNotes), revisions = std::move(m_revisions),
                       index = std::move(m_allIndex), shownIndex = std::move(m_filteredIndex)] {});
    m_allNotes = std::move(grouped.notes);
    m_allIndex = std::move(grouped.index);
    m_revisions = std::move(grouped.revisions);
    m_lastRevision = grouped.lastRevision;
    m_noteTotal = grouped.total;
    m_eventCount = grouped.events;
    m_categoryCounts = std::move(grouped.perCategory);
    m_filteredNotes = std::move(grouped.shown);
    m_filteredIndex = std::move(grouped.shownIndex);
    ++m_listGeneration;
    emit countsChanged();
    emit allNotesChanged();
    emit filteredNotesReset();
    emit filteredNotesChanged();
}

// The selected category as the store now holds it: renamed, switched to
// another input mode, or gone, in which case every note is shown again. Notes
// of a deleted category have none any more.
void NoteList::followCategories()
{
    auto categories = m_store.fetchCategories();
    if (!categories)
        return;
    QSet<QUuid> existing;
    for (const Category &category : std::as_const(*categories))
        existing.insert(category.id);
    if (m_selectedCategory) {
        const auto it = std::find(categories->cbegin(), categories->cend(), *m_selectedCategory);
        setSelectedCategory(it == categories->cend() ? std::nullopt : std::optional<Category>(*it));
    }
    QList<Note> dangling;
    for (const Note &note : std::as_const(m_allNotes)) {
        if (note.categoryId && !existing.contains(*note.categoryId)) {
            dangling.append(note);
            dangling.last().categoryId.reset();
        }
    }
    if (!dangling.isEmpty())
        replaceNotes(dangling);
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
