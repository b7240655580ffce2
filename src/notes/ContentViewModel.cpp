#include "notes/ContentViewModel.h"

#include "model/AttachmentFileStore.h"
#include "model/ConsoleLine.h"
#include "model/RoomAtFront.h"
#include "notes/ChecklistText.h"
#include "notes/NoteFileMover.h"
#include "notes/NoteListMerge.h"
#include "notes/NotePictures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QTimeZone>
#include <QtConcurrent>

#include <algorithm>
#include <expected>

namespace {

void printFailure(const char *prefix, const QString &description)
{
    printConsoleLine(QString::fromLatin1(prefix) + description);
}

bool isTextOrEvent(Note::NoteType type)
{
    return type == Note::NoteType::text || type == Note::NoteType::event;
}

// The latest timestamp; on a tie the first in list order.
const Note &newestOf(const QList<Note> &notes)
{
    const Note *newest = &notes.first();
    for (const Note &note : notes) {
        if (note.timestamp > newest->timestamp)
            newest = &note;
    }
    return *newest;
}

// The trimmed texts, oldest first (ties in list order), one per line; blank
// texts are left out.
QString combinedText(const QList<Note> &notes)
{
    QList<const Note *> oldestFirst;
    for (const Note &note : notes)
        oldestFirst.append(&note);
    std::stable_sort(oldestFirst.begin(), oldestFirst.end(),
                     [](const Note *a, const Note *b) { return a->timestamp < b->timestamp; });
    QStringList texts;
    for (const Note *note : oldestFirst) {
        const QString text = note->content.trimmed();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts.join(QLatin1Char('\n'));
}

bool sameFields(const Category &a, const Category &b)
{
    return a.id == b.id && a.name == b.name && a.color == b.color && a.createdAt == b.createdAt
        && a.inputModeRawValue == b.inputModeRawValue && a.stickToTop == b.stickToTop
        && a.polishTextForVoice == b.polishTextForVoice;
}

// Pictures kept in the note's own record, as the store finds them too.
bool hasInlineArrays(const Note &note)
{
    return (note.imageDataArray && !note.imageDataArray->isEmpty())
        || (note.imagePreviewDataArray && !note.imagePreviewDataArray->isEmpty());
}

// How many pictures the bubble of a note read whole shows: the previews when
// there are any, else the originals.
int inlineCount(const Note &note)
{
    if (note.imagePreviewDataArray && !note.imagePreviewDataArray->isEmpty())
        return int(note.imagePreviewDataArray->size());
    return note.imageDataArray ? int(note.imageDataArray->size()) : 0;
}

// The note as the list keeps it: image bytes stay in the store.
Note withoutBlobs(Note note)
{
    note.imageDataArray.reset();
    note.imagePreviewDataArray.reset();
    note.linkImageData.reset();
    note.blobsLoaded = false;
    return note;
}

// In the order a fetch gives them.
void sortRelations(Note &note)
{
    std::stable_sort(note.attachments.begin(), note.attachments.end(),
                     [](const NoteAttachment &a, const NoteAttachment &b) { return a.createdAt < b.createdAt; });
    std::stable_sort(note.comments.begin(), note.comments.end(),
                     [](const Comment &a, const Comment &b) { return a.timestamp < b.timestamp; });
}

} // namespace

ContentViewModel::ContentViewModel(Store &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    followTheStore();
    fetchNotes();
}

ContentViewModel::ContentViewModel(Store &store, InStages stages, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    followTheStore();
    loadRest(std::max(1, stages.firstNotes));
}

void ContentViewModel::followTheStore()
{
    m_refetch.setSingleShot(true);
    m_refetch.setInterval(0);
    connect(&m_refetch, &QTimer::timeout, this, &ContentViewModel::followStore);
    connect(&m_store, &Store::changedBy, this, &ContentViewModel::storeChanged);
}

ContentViewModel::~ContentViewModel()
{
    // The loader reads through a connection of its own; it ends before the store.
    // Reading the rest of a large store is abandoned rather than waited for.
    m_stopLoading->store(true);
    m_loader.waitForDone();
}

void ContentViewModel::setSelectedCategory(const std::optional<Category> &category)
{
    const bool same = category.has_value() == m_selectedCategory.has_value()
        && (!category || sameFields(*category, *m_selectedCategory));
    if (same)
        return;
    const bool sameFilter = category.has_value() == m_selectedCategory.has_value()
        && (!category || category->id == m_selectedCategory->id);
    m_selectedCategory = category;
    if (!sameFilter)
        refilter();
    emit selectedCategoryChanged();
}

void ContentViewModel::setFilterOnlyEvents(bool onlyEvents)
{
    if (onlyEvents == m_filterOnlyEvents)
        return;
    m_filterOnlyEvents = onlyEvents;
    refilter();
    emit filterOnlyEventsChanged();
}

void ContentViewModel::fetchNotes()
{
    m_refetch.stop();
    // A staged fetch still on its way is overtaken by this one.
    ++m_fetchGeneration;
    m_loading.reset();
    m_appendRest.stop();
    auto notes = m_store.fetchNotes();
    auto inlineImages = m_store.fetchNoteIdsWithInlineImages();
    m_inlineImageNotes = inlineImages ? std::move(*inlineImages) : QSet<QUuid>();
    // Others may have changed any note's picture bytes.
    emit notePicturesReset();
    resetNotes(notes ? std::move(*notes) : QList<Note>());
}

const Note *ContentViewModel::note(const QUuid &id) const
{
    const qsizetype index = m_allIndex.find(m_allNotes, id);
    return index < 0 ? nullptr : &m_allNotes.at(index);
}

QList<Note> ContentViewModel::selectedNotes(const QSet<QUuid> &ids) const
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

int ContentViewModel::noteCount(std::optional<QUuid> categoryId) const
{
    return int(categoryId ? m_categoryCounts.value(*categoryId, 0) : m_noteTotal);
}

// The first notes now, with counts the store keeps in its indexes; the rest
// from a read-only connection on the loader's thread, which the window does
// not wait for.
void ContentViewModel::loadRest(int firstNotes)
{
    m_refetch.stop();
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
    const auto counts = m_store.countNotesByKind();
    auto inlineImages = m_store.fetchNoteIdsWithInlineImages(notes->constLast().timestamp);
    if (!counts || !inlineImages) {
        fetchNotes();
        return;
    }
    m_inlineImageNotes = std::move(*inlineImages);
    emit notePicturesReset();
    m_loading.emplace();
    resetNotes(std::move(*notes));
    m_noteTotal = counts->total;
    m_eventCount = int(counts->events);
    m_categoryCounts.clear();
    for (auto it = counts->perCategory.cbegin(); it != counts->perCategory.cend(); ++it)
        m_categoryCounts.insert(it.key(), int(it.value()));
    emit countsChanged();

    m_loader.setMaxThreadCount(1);
    m_appendRest.setSingleShot(true);
    m_appendRest.setInterval(0);
    connect(&m_appendRest, &QTimer::timeout, this, &ContentViewModel::appendRest, Qt::UniqueConnection);
    struct Rest {
        QList<Note> notes;
        QSet<QUuid> inlineImageNotes;
    };
    QtConcurrent::run(&m_loader, [path = m_store.path(), stop = m_stopLoading]() -> std::optional<Rest> {
        auto store = Store::openWorker(path, stop.get());
        if (!store)
            return std::nullopt;
        auto notes = (*store)->fetchNotes();
        auto inlineImages = (*store)->fetchNoteIdsWithInlineImages();
        if (!notes || !inlineImages)
            return std::nullopt;
        return Rest{std::move(*notes), std::move(*inlineImages)};
    }).then(this, [this, generation](QFuture<std::optional<Rest>> done) {
        if (generation != m_fetchGeneration || !m_loading)
            return;
        // Taken, not copied: a list still shared with the future would be
        // copied whole on the first note moved out of it.
        std::optional<Rest> rest = done.takeResult();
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

// One slice of the rest per turn, a few milliseconds long, so that the window
// keeps answering. Notes listed already (the first ones, and any stored since)
// and notes removed meanwhile are left out.
void ContentViewModel::appendRest()
{
    constexpr qsizetype step = 64;
    constexpr int sliceMs = 3;
    if (!m_loading)
        return;
    Loading &loading = *m_loading;
    const qsizetype from = m_allNotes.size();
    const qsizetype shownFrom = m_filteredNotes.size();
    QElapsedTimer clock;
    clock.start();
    while (loading.appended < loading.rest.size() && clock.elapsed() < sliceMs) {
        const qsizetype end = std::min(loading.rest.size(), loading.appended + step);
        for (qsizetype i = loading.appended; i < end; ++i) {
            Note &note = loading.rest[i];
            if (loading.removed.contains(note.id) || m_allIndex.find(m_allNotes, note.id) >= 0)
                continue;
            bump(note.id);
            countLoading(note, 1);
            if (m_filterActive && isShown(note))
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
    if (loading.appended < loading.rest.size()) {
        m_appendRest.start();
        return;
    }
    finishLoading();
}

void ContentViewModel::finishLoading()
{
    Loading loading = std::move(*m_loading);
    m_loading.reset();
    // A hundred thousand emptied notes are let go on the loader's thread.
    QtConcurrent::run(&m_loader, [rest = std::move(loading.rest)] {});
    // The store's counts did not follow notes changed while they were not listed.
    m_categoryCounts = std::move(loading.categoryCounts);
    m_eventCount = loading.eventCount;
    m_noteTotal = loading.noteTotal;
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

StoreResult<void> ContentViewModel::insertNewNote(const Note &note)
{
    return insertNewNotes({note});
}

StoreResult<void> ContentViewModel::insertNewNotes(const QList<Note> &notes, const std::function<void()> &committed,
                                                   qsizetype *failedAt)
{
    // A category deleted while the composer still showed it: the notes are kept
    // without one, as the category's other notes are.
    QList<Note> stored = notes;
    if (std::any_of(stored.cbegin(), stored.cend(), [](const Note &note) { return note.categoryId.has_value(); })) {
        if (auto categories = m_store.fetchCategories()) {
            for (Note &note : stored) {
                if (note.categoryId && std::none_of(categories->cbegin(), categories->cend(), [&](const Category &c) {
                        return c.id == *note.categoryId;
                    }))
                    note.categoryId.reset();
            }
        }
    }
    qsizetype step = -1;
    auto result = writeOwnInSteps([&](StoreTransaction &tx) -> std::expected<bool, StoreError> {
        ++step;
        if (step < stored.size())
            tx.insert(stored.at(step));
        return step + 1 < stored.size();
    });
    if (!result) {
        if (failedAt)
            *failedAt = std::clamp<qsizetype>(step, 0, std::max<qsizetype>(0, stored.size() - 1));
        return result;
    }
    if (committed)
        committed();
    QList<Note> listed;
    for (const Note &note : std::as_const(stored)) {
        if (hasInlineArrays(note)) {
            m_inlineImageNotes.insert(note.id);
            emit notePicturesChanged(note.id, inlineCount(note));
        }
        Note shown = withoutBlobs(note);
        // Held as the instant it is, as a fetch reads it: a time in local-time
        // form would move with a later change of the system's zone.
        shown.timestamp = shown.timestamp.toTimeZone(QTimeZone::systemTimeZone());
        sortRelations(shown);
        listed.prepend(shown);
    }
    insertNotes(listed, 0);
    return result;
}

StoreResult<void> ContentViewModel::patchNote(const QUuid &id, const std::function<void(Note &)> &patch)
{
    auto stored = m_store.fetchNote(id);
    if (!stored)
        return std::unexpected(stored.error());
    if (!*stored) {
        // Gone from the store by other means: gone from the list as well.
        removeNotes({id});
        return {};
    }
    Note note = std::move(**stored);
    const Note before = note;
    patch(note);
    // A change that changes nothing (a blank checklist line ticked) is not written.
    if (NoteListMerge::sameNote(before, note) && before.imageDataArray == note.imageDataArray
        && before.imagePreviewDataArray == note.imagePreviewDataArray && before.linkImageData == note.linkImageData)
        return {};
    auto result = writeOwn([&](StoreTransaction &tx) { tx.update(note); });
    if (!result)
        return result;
    if (hasInlineArrays(note))
        m_inlineImageNotes.insert(id);
    else
        m_inlineImageNotes.remove(id);
    if (before.imageDataArray != note.imageDataArray || before.imagePreviewDataArray != note.imagePreviewDataArray
        || before.linkImageData != note.linkImageData) {
        emit notePicturesChanged(id, inlineCount(note));
    }
    if (m_allIndex.find(m_allNotes, id) >= 0)
        replaceNotes({withoutBlobs(note)});
    else if (m_loading)
        m_loading->unlistedChanges.insert(id);
    return result;
}

StoreResult<void> ContentViewModel::addAttachments(const QUuid &noteId, const QList<NoteAttachment> &attachments)
{
    QList<NoteAttachment> owned = attachments;
    for (NoteAttachment &attachment : owned)
        attachment.noteId = noteId;

    // Files that land after their note was combined into another follow it there;
    // files of a note deleted meanwhile go too.
    QUuid target = noteId;
    while (m_combinedInto.contains(target))
        target = m_combinedInto.value(target);
    const auto stored = m_store.fetchNote(target);
    if (stored && !*stored) {
        removeFiles(owned);
        return {};
    }
    std::optional<NoteFileMover> mover;
    if (target != noteId && stored) {
        mover.emplace(**stored);
        if (auto moved = mover->take(owned); !moved) {
            mover->dropCopies();
            return std::unexpected(StoreError{moved.error()});
        }
        owned = mover->movedAttachments();
    }

    auto result = writeOwn([&](StoreTransaction &tx) {
        for (const NoteAttachment &attachment : owned)
            tx.insert(attachment);
    });
    if (!result) {
        if (mover)
            mover->dropCopies();
        return result;
    }
    if (mover)
        removeFiles(attachments);
    editListed(target, [&](Note &note) {
        note.attachments += owned;
        sortRelations(note);
    });
    return result;
}

// The files of attachments that were never recorded, and their folders once empty.
void ContentViewModel::removeFiles(const QList<NoteAttachment> &attachments)
{
    QSet<QString> folders;
    for (const NoteAttachment &attachment : attachments) {
        QStringList paths{attachment.originalRelativePath};
        if (attachment.previewRelativePath)
            paths.append(*attachment.previewRelativePath);
        for (const QString &path : std::as_const(paths)) {
            AttachmentFileStore::removeItem(path);
            QString folder = QFileInfo(path).path();
            while (!folder.isEmpty() && folder != QLatin1String(".") && folder != QLatin1String("notes")) {
                folders.insert(folder);
                folder = QFileInfo(folder).path();
            }
        }
    }
    QStringList deepestFirst = folders.values();
    std::sort(deepestFirst.begin(), deepestFirst.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &folder : std::as_const(deepestFirst)) {
        if (auto path = AttachmentFileStore::absolutePath(folder))
            QDir().rmdir(*path); // only when empty
    }
}

void ContentViewModel::updateNoteContent(const Note &opened, const QString &content,
                                         const std::optional<QString> &eventTitle)
{
    if (content.trimmed().isEmpty())
        return;
    const bool contentChanged = opened.content != content;
    const bool titleChanged = opened.eventTitle != eventTitle;
    if (!contentChanged && !titleChanged)
        return;
    saveNoteUpdates(opened.id, [&](Note &stored) {
        if (contentChanged)
            stored.content = content;
        if (titleChanged)
            stored.eventTitle = eventTitle;
    });
}

void ContentViewModel::setNoteCategory(const QUuid &id, const std::optional<QUuid> &categoryId)
{
    const Note *listed = note(id);
    if (!listed || listed->categoryId == categoryId)
        return;
    saveNoteUpdates(id, [&](Note &stored) { stored.categoryId = categoryId; });
}

void ContentViewModel::changeNoteType(const QUuid &id, Note::NoteType type)
{
    const Note *listed = note(id);
    if (!listed || !canChangeType(*listed))
        return;
    saveNoteUpdates(id, [&](Note &stored) {
        if (canChangeType(stored))
            stored = withType(std::move(stored), type);
    });
}

QString ContentViewModel::convertToChecklist(const QString &content)
{
    return ChecklistText::toChecklist(content);
}

void ContentViewModel::toggleEventItem(int index, const QUuid &id)
{
    const Note *listed = note(id);
    if (!listed || !listed->isEvent())
        return;
    saveNoteUpdates(id, [&](Note &stored) {
        if (!stored.isEvent())
            return;
        if (const std::optional<QString> toggled = ChecklistText::toggleLine(stored.content, index))
            stored.content = *toggled;
    });
}

QString ContentViewModel::copyText(const Note &note)
{
    return note.isEvent() ? stripChecklistMarkers(note.content) : note.content;
}

QString ContentViewModel::stripChecklistMarkers(const QString &text)
{
    return ChecklistText::stripMarkers(text);
}

void ContentViewModel::deleteNote(const QUuid &id)
{
    if (!write("Error deleting note: ", [&](StoreTransaction &tx) { tx.removeNote(id); }))
        return;
    AttachmentFileStore::removeItem(QStringLiteral("notes/") + uuidText(id));
    removeNotes({id});
}

void ContentViewModel::changeNoteTypes(const QSet<QUuid> &ids, Note::NoteType type)
{
    if (ids.isEmpty() || !isTextOrEvent(type))
        return;
    QList<Note> changed;
    for (const Note &listed : selectedNotes(ids)) {
        if (!isTextOrEvent(listed.noteType()) || listed.noteType() == type)
            continue;
        // The stored note, so that only the type and its text are written.
        auto stored = m_store.fetchNote(listed.id);
        if (!stored) {
            printFailure("Error saving note updates: ", stored.error().description());
            return;
        }
        if (*stored && isTextOrEvent((*stored)->noteType()) && (*stored)->noteType() != type && canChangeType(**stored))
            changed.append(withType(std::move(**stored), type));
    }
    if (changed.isEmpty())
        return;
    const bool saved = write("Error saving note updates: ", [&](StoreTransaction &tx) {
        for (const Note &note : changed)
            tx.update(note);
    });
    if (!saved)
        return;
    for (Note &note : changed)
        note = withoutBlobs(note);
    replaceNotes(changed);
}

void ContentViewModel::combineNotes(const QSet<QUuid> &ids)
{
    if (ids.size() < 2)
        return;
    // The notes as stored now, in list order.
    QList<Note> selected;
    for (const Note &listed : selectedNotes(ids)) {
        auto stored = m_store.fetchNote(listed.id);
        if (!stored) {
            printFailure("Error combining notes: ", stored.error().description());
            return;
        }
        if (*stored)
            selected.append(std::move(**stored));
    }
    if (selected.size() < 2)
        return;
    for (const Note &note : selected) {
        if (NotePictures::loadedNoteShowsImages(note))
            return;
    }

    const QString text = combinedText(selected);
    if (text.isEmpty())
        return;
    Note merged = newestOf(selected);
    merged.content = text;
    QList<Note> others;
    for (const Note &note : selected) {
        if (note.id != merged.id)
            others.append(note);
    }

    // The merged notes' comments and files become the survivor's: the files are
    // copied into its folder first, so that a failed write can drop the copies
    // and leave everything as it was.
    NoteFileMover mover(merged);
    QList<Comment> movedComments;
    for (const Note &other : others) {
        if (auto moved = mover.take(other.attachments); !moved) {
            mover.dropCopies();
            printFailure("Error combining notes: ", moved.error());
            return;
        }
        for (Comment comment : other.comments) {
            comment.noteId = merged.id;
            movedComments.append(comment);
        }
    }

    const bool saved = write("Error combining notes: ", [&](StoreTransaction &tx) {
        tx.update(merged);
        for (const NoteAttachment &attachment : mover.movedAttachments())
            tx.update(attachment);
        for (const Comment &comment : movedComments)
            tx.update(comment);
        for (const Note &other : others)
            tx.removeNote(other.id);
    });
    if (!saved) {
        mover.dropCopies();
        return;
    }
    QSet<QUuid> removed;
    for (const Note &other : others) {
        AttachmentFileStore::removeItem(other.attachmentFolder());
        removed.insert(other.id);
        // Files the composer is still writing for it follow it here.
        m_combinedInto.insert(other.id, merged.id);
    }

    merged.attachments += mover.movedAttachments();
    merged.comments += movedComments;
    sortRelations(merged);
    removeNotes(removed);
    replaceNotes({withoutBlobs(merged)});
}

void ContentViewModel::deleteNotes(const QSet<QUuid> &ids)
{
    if (ids.isEmpty())
        return;
    const QList<Note> selected = selectedNotes(ids);
    if (selected.isEmpty())
        return;
    const bool deleted = write("Error deleting notes: ", [&](StoreTransaction &tx) {
        for (const Note &note : selected)
            tx.removeNote(note.id);
    });
    if (!deleted)
        return;
    for (const Note &note : selected)
        AttachmentFileStore::removeItem(note.attachmentFolder());
    removeNotes(ids);
}

void ContentViewModel::addComment(const QUuid &noteId, const QString &text)
{
    const Comment comment(text, QDateTime::currentDateTime(), noteId);
    if (!write("Error adding comment: ", [&](StoreTransaction &tx) { tx.insert(comment); }))
        return;
    editListed(noteId, [&](Note &note) { note.comments.append(comment); });
}

void ContentViewModel::updateComment(const Comment &comment, const QString &text)
{
    Comment updated = comment;
    updated.content = text;
    if (!write("Error updating comment: ", [&](StoreTransaction &tx) { tx.update(updated); }))
        return;
    if (!comment.noteId)
        return;
    editListed(*comment.noteId, [&](Note &note) {
        for (Comment &c : note.comments) {
            if (c.id == comment.id)
                c = updated;
        }
    });
}

void ContentViewModel::deleteComment(const Comment &comment)
{
    if (!write("Error deleting comment: ", [&](StoreTransaction &tx) { tx.removeComment(comment.id); }))
        return;
    if (!comment.noteId)
        return;
    editListed(*comment.noteId,
               [&](Note &note) { note.comments.removeIf([&](const Comment &c) { return c.id == comment.id; }); });
}

bool ContentViewModel::write(const char *failurePrefix, const std::function<void(StoreTransaction &)> &work)
{
    auto result = writeOwn(work);
    if (!result)
        printFailure(failurePrefix, result.error().description());
    return result.has_value();
}

StoreResult<void> ContentViewModel::writeOwn(const std::function<void(StoreTransaction &)> &work)
{
    return m_store.write(work, this);
}

StoreResult<void> ContentViewModel::writeOwnInSteps(const Store::WriteStep &step)
{
    return m_store.writeInSteps(step, this);
}

void ContentViewModel::saveNoteUpdates(const QUuid &id, const std::function<void(Note &)> &patch)
{
    if (auto result = patchNote(id, patch); !result)
        printFailure("Error saving note updates: ", result.error().description());
}

void ContentViewModel::storeChanged(Store::RecordKind kind, const QObject *writer, bool elsewhere)
{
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
        // Compared with the whole list once it is all in.
        if (m_loading && elsewhere)
            m_loading->writtenElsewhere = true;
        else if (m_loading)
            m_loading->othersWrote = true;
        else if (elsewhere)
            followElsewhere();
        else
            m_refetch.start();
        break;
    default:
        break;
    }
}

// What others in this application wrote, on the next turn of the event loop:
// compared with a fresh read, and applied as followElsewhere() applies it.
void ContentViewModel::followStore()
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
    applyMerge(NoteListMerge::merge(listed(), *fetched));
}

NoteListMerge::Listed ContentViewModel::listed() const
{
    return {m_allNotes, m_revisions, m_lastRevision, m_filterOnlyEvents,
            m_selectedCategory ? std::optional<QUuid>(m_selectedCategory->id) : std::nullopt};
}

// What another connection wrote (another process, mostly), worked out on the
// loader's thread from the list as it stands and a fresh read there. A few
// changed notes are reported row by row; many as one grouped change: the list
// laid out afresh there, taken over here, and the rows reset. Whatever this
// model changed meanwhile makes it read again.
void ContentViewModel::followElsewhere()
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
    struct Followed {
        NoteListMerge::Result merged;
        QSet<QUuid> inlineImageNotes;
    };
    m_loader.setMaxThreadCount(1);
    QtConcurrent::run(&m_loader, [path = m_store.path(), stop = m_stopLoading, listed = listed()]() -> std::optional<Followed> {
        auto store = Store::openWorker(path, stop.get());
        if (!store)
            return std::nullopt;
        auto fetched = (*store)->fetchNotes();
        auto inlineImages = (*store)->fetchNoteIdsWithInlineImages();
        if (!fetched || !inlineImages)
            return std::nullopt;
        return Followed{NoteListMerge::merge(listed, *fetched), std::move(*inlineImages)};
    }).then(this, [this, generation](QFuture<std::optional<Followed>> done) {
        m_following = false;
        std::optional<Followed> followed = done.takeResult();
        if (followed && !m_loading && generation == m_listGeneration) {
            m_inlineImageNotes = std::move(followed->inlineImageNotes);
            applyMerge(std::move(followed->merged));
        } else if (followed) {
            m_followAgain = true;
        }
        if (m_followAgain)
            followElsewhere();
    });
}

void ContentViewModel::applyMerge(NoteListMerge::Result merged)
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
    if (!merged.gone.isEmpty())
        emit notesLeft(merged.gone.values());
    // A hundred thousand notes let go of are let go on the loader's thread.
    QtConcurrent::run(
        &m_loader,
        [old = std::move(m_allNotes), shown = std::move(m_filteredNotes), revisions = std::move(m_revisions)] {});
    m_allNotes = std::move(grouped.notes);
    m_allIndex = std::move(grouped.index);
    m_revisions = std::move(grouped.revisions);
    m_lastRevision = grouped.lastRevision;
    m_noteTotal = grouped.total;
    m_eventCount = grouped.events;
    m_categoryCounts = std::move(grouped.perCategory);
    m_filteredNotes = std::move(grouped.shown);
    m_filteredIndex.invalidate();
    ++m_listGeneration;
    emit countsChanged();
    emit allNotesChanged();
    emit filteredNotesReset();
    emit filteredNotesChanged();
}

// The selected category as the store now holds it: renamed, switched to
// another input mode, or gone, in which case every note is shown again. Notes
// of a deleted category have none any more.
void ContentViewModel::followCategories()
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

bool ContentViewModel::canChangeType(const Note &note) const
{
    if (!isTextOrEvent(note.noteType()))
        return false;
    for (const NoteAttachment &attachment : note.attachments) {
        if (attachment.kind == NoteAttachment::Kind::image)
            return false;
    }
    return !hasInlineImages(note);
}

// List fetches leave the image bytes in the store; only their presence matters.
bool ContentViewModel::hasInlineImages(const Note &note) const
{
    if (note.blobsLoaded)
        return note.imageDataArray && !note.imageDataArray->isEmpty();
    auto blobs = m_store.fetchNoteBlobs(note.id);
    // Unreadable counts as having images: the note is then left alone.
    return !blobs || (blobs->imageDataArray && !blobs->imageDataArray->isEmpty());
}

Note ContentViewModel::withType(Note note, Note::NoteType type)
{
    note.type = type;
    if (type == Note::NoteType::text) {
        note.isCompleted = false;
        note.content = stripChecklistMarkers(note.content);
    } else if (type == Note::NoteType::event) {
        note.content = convertToChecklist(note.content);
    }
    return note;
}

template <typename Edit>
void ContentViewModel::editListed(const QUuid &id, Edit &&edit)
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

void ContentViewModel::resetNotes(QList<Note> notes)
{
    m_allNotes = withRoomAtFront<Note>(notes.size(), [&notes](QList<Note> &list) {
        for (Note &note : notes)
            list.append(std::move(note));
    });
    m_allIndex.invalidate();
    ++m_listGeneration;
    m_categoryCounts.clear();
    m_eventCount = 0;
    m_noteTotal = 0;
    for (const Note &note : std::as_const(m_allNotes)) {
        count(note, 1);
        bump(note.id);
    }
    emit countsChanged();
    emit allNotesChanged();
    refilter();
}

void ContentViewModel::insertNotes(const QList<Note> &notes, qsizetype at)
{
    for (const Note &note : notes) {
        m_allNotes.insert(at, note);
        if (at == 0)
            m_allIndex.prepended(note.id);
        else
            m_allIndex.invalidate();
        count(note, 1);
        bump(note.id);
        if (m_filterActive) {
            if (isShown(note)) {
                const qsizetype shownAt = filteredIndexFor(at);
                m_filteredNotes.insert(shownAt, note);
                if (shownAt == 0)
                    m_filteredIndex.prepended(note.id);
                else
                    m_filteredIndex.invalidate();
                emit filteredNoteInserted(int(shownAt));
            }
        } else {
            emit filteredNoteInserted(int(at));
        }
        ++at;
    }
    emit countsChanged();
    listChanged();
}

void ContentViewModel::replaceNotes(const QList<Note> &notes)
{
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
            m_filteredIndex.invalidate();
            emit filteredNotesRemoved({note.id});
        } else if (shown) {
            const qsizetype shownAt = filteredIndexFor(index);
            m_filteredNotes.insert(shownAt, note);
            m_filteredIndex.invalidate();
            emit filteredNoteInserted(int(shownAt));
        }
    }
    if (countsMoved)
        emit countsChanged();
    listChanged();
}

void ContentViewModel::removeNotes(const QSet<QUuid> &ids)
{
    if (m_loading)
        m_loading->removed.unite(ids);
    QList<QUuid> removed;
    QList<QUuid> shownRemoved;
    m_allNotes.removeIf([&](const Note &note) {
        if (!ids.contains(note.id))
            return false;
        removed.append(note.id);
        if (isShown(note))
            shownRemoved.append(note.id);
        count(note, -1);
        return true;
    });
    if (removed.isEmpty())
        return;
    m_allIndex.invalidate();
    m_filteredIndex.invalidate();
    for (const QUuid &id : std::as_const(removed))
        m_revisions.remove(id);
    emit notesLeft(removed);
    if (m_filterActive && !shownRemoved.isEmpty())
        m_filteredNotes.removeIf([&](const Note &note) { return ids.contains(note.id); });
    if (!shownRemoved.isEmpty())
        emit filteredNotesRemoved(shownRemoved);
    emit countsChanged();
    listChanged();
}

void ContentViewModel::listChanged()
{
    ++m_listGeneration;
    emit allNotesChanged();
    emit filteredNotesChanged();
}

// Where the note at this position of allNotes stands among the shown notes.
qsizetype ContentViewModel::filteredIndexFor(qsizetype allIndex) const
{
    if (!m_filterActive)
        return allIndex;
    qsizetype shown = 0;
    for (qsizetype i = 0; i < allIndex; ++i)
        shown += isShown(m_allNotes.at(i));
    return shown;
}

bool ContentViewModel::isShown(const Note &note) const
{
    if (m_filterOnlyEvents && !note.isEvent())
        return false;
    if (m_selectedCategory && note.categoryId != m_selectedCategory->id)
        return false;
    return true;
}

void ContentViewModel::refilter()
{
    m_filterActive = m_filterOnlyEvents || m_selectedCategory.has_value();
    m_filteredNotes.clear();
    m_filteredIndex.invalidate();
    if (m_filterActive) {
        m_filteredNotes = withRoomAtFront<Note>(m_allNotes.size(), [this](QList<Note> &notes) {
            for (const Note &note : std::as_const(m_allNotes)) {
                if (isShown(note))
                    notes.append(note);
            }
        });
    }
    emit filteredNotesReset();
    emit filteredNotesChanged();
}

void ContentViewModel::countLoading(const Note &note, int delta)
{
    if (!m_loading || !m_loading->counting)
        return;
    m_loading->noteTotal += delta;
    if (note.categoryId)
        m_loading->categoryCounts[*note.categoryId] += delta;
    if (note.isEvent())
        m_loading->eventCount += delta;
}

void ContentViewModel::count(const Note &note, int delta)
{
    countLoading(note, delta);
    m_noteTotal += delta;
    if (note.categoryId)
        m_categoryCounts[*note.categoryId] += delta;
    if (note.isEvent())
        m_eventCount += delta;
}

void ContentViewModel::bump(const QUuid &id)
{
    m_revisions.insert(id, ++m_lastRevision);
}
