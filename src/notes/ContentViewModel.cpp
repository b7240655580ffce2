#include "notes/ContentViewModel.h"

#include "model/AttachmentFileStore.h"
#include "notes/ChecklistText.h"
#include "notes/NoteFileMover.h"

#include <QHash>
#include <QScopedValueRollback>

#include <algorithm>
#include <cstdio>
#include <expected>

namespace {

void printFailure(const char *prefix, const QString &description)
{
    std::fprintf(stdout, "%s%s\n", prefix, description.toUtf8().constData());
    std::fflush(stdout);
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

} // namespace

ContentViewModel::ContentViewModel(Store &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    m_refetch.setSingleShot(true);
    m_refetch.setInterval(0);
    connect(&m_refetch, &QTimer::timeout, this, &ContentViewModel::fetchNotes);
    connect(&m_store, &Store::changed, this, &ContentViewModel::storeChanged);
    fetchNotes();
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
    auto notes = m_store.fetchNotes();
    setAllNotes(notes ? std::move(*notes) : QList<Note>());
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

StoreResult<void> ContentViewModel::insertNewNote(const Note &note)
{
    auto result = writeOwn([&](StoreTransaction &tx) { tx.insert(note); });
    if (result)
        editNotes([&](QList<Note> &notes) { notes.prepend(note); });
    return result;
}

StoreResult<void> ContentViewModel::updateNote(const Note &note)
{
    auto result = writeOwn([&](StoreTransaction &tx) { tx.update(note); });
    if (result)
        replaceNote(note);
    return result;
}

StoreResult<void> ContentViewModel::addAttachments(const QUuid &noteId, const QList<NoteAttachment> &attachments)
{
    QList<NoteAttachment> owned = attachments;
    for (NoteAttachment &attachment : owned)
        attachment.noteId = noteId;
    auto result = writeOwn([&](StoreTransaction &tx) {
        for (const NoteAttachment &attachment : owned)
            tx.insert(attachment);
    });
    if (result)
        editNote(noteId, [&](Note &note) { note.attachments += owned; });
    return result;
}

void ContentViewModel::updateNoteContent(const Note &note, const QString &content,
                                         const std::optional<QString> &eventTitle)
{
    if (content.trimmed().isEmpty())
        return;
    const bool contentChanged = note.content != content;
    const bool titleChanged = note.eventTitle != eventTitle;
    if (!contentChanged && !titleChanged)
        return;
    Note updated = note;
    if (contentChanged)
        updated.content = content;
    if (titleChanged)
        updated.eventTitle = eventTitle;
    saveNoteUpdates(updated);
}

void ContentViewModel::saveNoteUpdates(const Note &note)
{
    if (auto result = updateNote(note); !result)
        printFailure("Error saving note updates: ", result.error().description());
}

void ContentViewModel::changeNoteType(const Note &note, Note::NoteType type)
{
    if (!canChangeType(note))
        return;
    saveNoteUpdates(withType(note, type));
}

QString ContentViewModel::convertToChecklist(const QString &content)
{
    return ChecklistText::toChecklist(content);
}

void ContentViewModel::toggleEventItem(int index, const Note &note)
{
    if (!note.isEvent())
        return;
    const std::optional<QString> toggled = ChecklistText::toggleLine(note.content, index);
    // A blank line toggles to itself: nothing to write.
    if (!toggled || *toggled == note.content)
        return;
    Note updated = note;
    updated.content = *toggled;
    saveNoteUpdates(updated);
}

QString ContentViewModel::copyText(const Note &note)
{
    return note.isEvent() ? stripChecklistMarkers(note.content) : note.content;
}

QString ContentViewModel::stripChecklistMarkers(const QString &text)
{
    return ChecklistText::stripMarkers(text);
}

void ContentViewModel::deleteNote(const Note &note)
{
    if (!write("Error deleting note: ", [&](StoreTransaction &tx) { tx.removeNote(note.id); }))
        return;
    AttachmentFileStore::removeItem(note.attachmentFolder());
    removeNotes({note.id});
}

void ContentViewModel::changeNoteTypes(const QSet<QUuid> &ids, Note::NoteType type)
{
    if (ids.isEmpty() || !isTextOrEvent(type))
        return;
    QList<Note> changed;
    for (const Note &note : selectedNotes(ids)) {
        if (isTextOrEvent(note.noteType()) && note.noteType() != type && canChangeType(note))
            changed.append(withType(note, type));
    }
    if (changed.isEmpty())
        return;
    const bool saved = write("Error saving note updates: ", [&](StoreTransaction &tx) {
        for (const Note &note : changed)
            tx.update(note);
    });
    if (!saved)
        return;
    QHash<QUuid, qsizetype> indexById;
    for (qsizetype i = 0; i < changed.size(); ++i)
        indexById.insert(changed.at(i).id, i);
    editNotes([&](QList<Note> &notes) {
        for (Note &note : notes) {
            const auto it = indexById.constFind(note.id);
            if (it != indexById.cend()) {
                note.type = changed.at(*it).type;
                note.content = changed.at(*it).content;
                note.isCompleted = changed.at(*it).isCompleted;
            }
        }
    });
}

void ContentViewModel::combineNotes(const QSet<QUuid> &ids)
{
    if (ids.size() < 2)
        return;
    const QList<Note> selected = selectedNotes(ids);
    if (selected.size() < 2)
        return;
    for (const Note &note : selected) {
        if (showsImages(note))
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
        // The store's own lists, not the copies in memory, so nothing is missed.
        auto comments = m_store.fetchComments(other.id);
        auto attachments = m_store.fetchAttachments(other.id);
        std::expected<void, QString> moved;
        if (!comments)
            moved = std::unexpected(comments.error().description());
        else if (!attachments)
            moved = std::unexpected(attachments.error().description());
        else
            moved = mover.take(*attachments);
        if (!moved) {
            mover.dropCopies();
            printFailure("Error combining notes: ", moved.error());
            return;
        }
        for (Comment comment : *comments) {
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
    for (const Note &other : others)
        AttachmentFileStore::removeItem(other.attachmentFolder());

    // In the order a fetch gives them.
    merged.attachments += mover.movedAttachments();
    std::stable_sort(merged.attachments.begin(), merged.attachments.end(),
                     [](const NoteAttachment &a, const NoteAttachment &b) { return a.createdAt < b.createdAt; });
    merged.comments += movedComments;
    std::stable_sort(merged.comments.begin(), merged.comments.end(),
                     [](const Comment &a, const Comment &b) { return a.timestamp < b.timestamp; });
    QSet<QUuid> removed;
    for (const Note &other : others)
        removed.insert(other.id);
    editNotes([&](QList<Note> &notes) {
        notes.removeIf([&](const Note &note) { return removed.contains(note.id); });
        for (Note &note : notes) {
            if (note.id == merged.id)
                note = merged;
        }
    });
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

void ContentViewModel::addComment(const Note &note, const QString &text)
{
    const Comment comment(text, QDateTime::currentDateTime(), note.id);
    if (!write("Error adding comment: ", [&](StoreTransaction &tx) { tx.insert(comment); }))
        return;
    editNote(note.id, [&](Note &n) { n.comments.append(comment); });
}

void ContentViewModel::updateComment(const Comment &comment, const QString &text)
{
    Comment updated = comment;
    updated.content = text;
    if (!write("Error updating comment: ", [&](StoreTransaction &tx) { tx.update(updated); }))
        return;
    if (!comment.noteId)
        return;
    editNote(*comment.noteId, [&](Note &note) {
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
    editNote(*comment.noteId,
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
    const QScopedValueRollback writing(m_writing, true);
    return m_store.write(work);
}

void ContentViewModel::storeChanged(Store::RecordKind kind)
{
    // Own writes are already in allNotes, and refetching would undo the order
    // in which new notes were put first.
    if (m_writing)
        return;
    switch (kind) {
    case Store::RecordKind::category:
        followCategories();
        break;
    case Store::RecordKind::note:
    case Store::RecordKind::attachment:
    case Store::RecordKind::comment:
        m_refetch.start();
        break;
    default:
        break;
    }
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
    const auto dangling = [&](const Note &note) { return note.categoryId && !existing.contains(*note.categoryId); };
    if (std::any_of(m_allNotes.cbegin(), m_allNotes.cend(), dangling)) {
        editNotes([&](QList<Note> &notes) {
            for (Note &note : notes) {
                if (dangling(note))
                    note.categoryId.reset();
            }
        });
    }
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

// Whether the note's bubble shows pictures: an image attachment with a readable
// file, else inline previews or originals.
bool ContentViewModel::showsImages(const Note &note) const
{
    for (const NoteAttachment &attachment : note.attachments) {
        if (attachment.kind == NoteAttachment::Kind::image && NoteFileMover::hasReadableFile(attachment))
            return true;
    }
    NoteBlobs blobs{note.imageDataArray, note.imagePreviewDataArray, note.linkImageData};
    if (!note.blobsLoaded) {
        auto stored = m_store.fetchNoteBlobs(note.id);
        if (!stored)
            return true;
        blobs = *stored;
    }
    return (blobs.imagePreviewDataArray && !blobs.imagePreviewDataArray->isEmpty())
        || (blobs.imageDataArray && !blobs.imageDataArray->isEmpty());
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

void ContentViewModel::setAllNotes(QList<Note> notes)
{
    m_filteredNotes.clear();
    m_allNotes = std::move(notes);
    refilter();
    emit allNotesChanged();
}

// An update writes the note's own fields only: its comments and attachments,
// and its image bytes when it came without them, stay as listed.
void ContentViewModel::replaceNote(const Note &note)
{
    editNote(note.id, [&](Note &listed) {
        Note updated = note;
        updated.attachments = listed.attachments;
        updated.comments = listed.comments;
        if (!note.blobsLoaded) {
            updated.imageDataArray = listed.imageDataArray;
            updated.imagePreviewDataArray = listed.imagePreviewDataArray;
            updated.linkImageData = listed.linkImageData;
            updated.blobsLoaded = listed.blobsLoaded;
        }
        listed = std::move(updated);
    });
}

template <typename Edit>
void ContentViewModel::editNote(const QUuid &id, Edit &&edit)
{
    const auto it = std::find_if(m_allNotes.cbegin(), m_allNotes.cend(), [&](const Note &n) { return n.id == id; });
    if (it == m_allNotes.cend())
        return;
    const qsizetype index = it - m_allNotes.cbegin();
    editNotes([&](QList<Note> &notes) { edit(notes[index]); });
}

void ContentViewModel::removeNotes(const QSet<QUuid> &ids)
{
    editNotes([&](QList<Note> &notes) { notes.removeIf([&](const Note &n) { return ids.contains(n.id); }); });
}

// The filtered list shares its notes with allNotes; dropping it first keeps an
// edit from copying all of them.
template <typename Edit>
void ContentViewModel::editNotes(Edit &&edit)
{
    m_filteredNotes.clear();
    edit(m_allNotes);
    refilter();
    emit allNotesChanged();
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
    if (!m_filterOnlyEvents && !m_selectedCategory) {
        m_filteredNotes = m_allNotes;
    } else {
        QList<Note> shown;
        for (const Note &note : std::as_const(m_allNotes)) {
            if (isShown(note))
                shown.append(note);
        }
        m_filteredNotes = std::move(shown);
    }
    emit filteredNotesChanged();
}
