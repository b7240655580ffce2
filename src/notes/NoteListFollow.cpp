// Following the store: what others wrote (this application's other parts, or
// another connection to the file) compared with a fresh read and taken in, and
// the selected category as the store now holds it.
#include "notes/NoteList.h"

#include "model/Store.h"
#include "model/WhenFinished.h"

#include <QtConcurrent>

#include <algorithm>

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
