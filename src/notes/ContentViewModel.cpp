#include "notes/ContentViewModel.h"

#include "model/AttachmentFileStore.h"
#include "model/ConsoleLine.h"
#include "model/Store.h"
#include "notes/ChecklistText.h"
#include "notes/NoteFileMover.h"
#include "notes/NoteListMerge.h"
#include "notes/NotePictures.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <expected>

namespace {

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

// In the order a fetch gives them.
void sortRelations(Note &note)
{
    std::stable_sort(note.attachments.begin(), note.attachments.end(),
                     [](const NoteAttachment &a, const NoteAttachment &b) { return a.createdAt < b.createdAt; });
    std::stable_sort(note.comments.begin(), note.comments.end(),
                     [](const Comment &a, const Comment &b) { return a.timestamp < b.timestamp; });
}

} // namespace

void ContentViewModel::printFailure(const char *prefix, const QString &description)
{
    printConsoleLine(QString::fromLatin1(prefix) + description);
}

ContentViewModel::ContentViewModel(Store &store, QObject *parent)
    : ContentViewModel(store, std::nullopt, parent)
{
}

ContentViewModel::ContentViewModel(Store &store, InStages stages, QObject *parent)
    : ContentViewModel(store, std::optional<InStages>(stages), parent)
{
}

ContentViewModel::ContentViewModel(Store &store, std::optional<InStages> stages, QObject *parent)
    : FilteredNotes(parent)
    , m_store(store)
    , m_list(store)
{
    connect(&m_list, &NoteList::selectedCategoryChanged, this, &ContentViewModel::selectedCategoryChanged);
    connect(&m_list, &NoteList::filterOnlyEventsChanged, this, &ContentViewModel::filterOnlyEventsChanged);
    connect(&m_list, &NoteList::allNotesChanged, this, &ContentViewModel::allNotesChanged);
    connect(&m_list, &NoteList::filteredNotesChanged, this, &ContentViewModel::filteredNotesChanged);
    connect(&m_list, &NoteList::filteredNoteInserted, this, &ContentViewModel::filteredNoteInserted);
    connect(&m_list, &NoteList::filteredNoteChanged, this, &ContentViewModel::filteredNoteChanged);
    connect(&m_list, &NoteList::filteredNotesRemoved, this, &ContentViewModel::filteredNotesRemoved);
    connect(&m_list, &NoteList::filteredNotesReset, this, &ContentViewModel::filteredNotesReset);
    connect(&m_list, &NoteList::countsChanged, this, &ContentViewModel::countsChanged);
    connect(&m_list, &NoteList::filteredNotesAppended, this, &ContentViewModel::filteredNotesAppended);
    connect(&m_list, &NoteList::allNotesLoaded, this, &ContentViewModel::allNotesLoaded);
    if (stages)
        m_list.loadInStages(std::max(1, stages->firstNotes), stages->restWhenAsked);
    else
        m_list.fetchNotes();
}

ContentViewModel::~ContentViewModel() = default;

StoreResult<void> ContentViewModel::insertNewNote(const Note &note)
{
    return insertNewNotes({note});
}

StoreResult<void> ContentViewModel::insertNewNotes(const QList<Note> &notes, const std::function<void()> &committed,
                                                   qsizetype *failedAt,
                                                   const std::function<void(StoreTransaction &)> &alongside)
{
    // A category deleted while the composer still showed it: the notes are kept
    // without one, as the category's other notes are; the transaction finds out.
    QList<Note> stored = notes;
    qsizetype step = -1;
    auto result = writeOwnInSteps([&](StoreTransaction &tx) -> std::expected<bool, StoreError> {
        ++step;
        if (step == 0 && alongside)
            alongside(tx);
        if (step < stored.size()) {
            tx.insertInStoredCategory(stored.at(step), [&stored, at = step](bool kept) {
                if (!kept)
                    stored[at].categoryId.reset();
            });
        }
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
            m_list.setHasInlinePictures(note.id, true);
            m_list.picturesWritten(note.id, inlineCount(note));
        }
        Note shown = NoteList::withoutBlobs(note);
        // Held as the instant it is, as a fetch reads it: a time in local-time
        // form would move with a later change of the system's zone.
        shown.timestamp = shown.timestamp.toTimeZone(noteTimeZone());
        sortRelations(shown);
        listed.prepend(shown);
    }
    m_list.insertNotes(listed, 0);
    return result;
}

StoreResult<void> ContentViewModel::patchNote(const QUuid &id, const std::function<void(Note &)> &patch)
{
    return patchNotes({{id, patch}});
}

StoreResult<void> ContentViewModel::patchNotes(const QList<NotePatch> &patches)
{
    QSet<QUuid> gone;
    QList<Note> changed;
    QList<Note> before;
    for (const auto &[id, patch] : patches) {
        // A note patched twice takes both patches, the second over the first.
        const auto again = std::find_if(changed.begin(), changed.end(), [&](const Note &n) { return n.id == id; });
        if (again != changed.end()) {
            patch(*again);
            continue;
        }
        auto stored = m_store.fetchNote(id);
        if (!stored)
            return std::unexpected(stored.error());
        if (!*stored) {
            gone.insert(id);
            continue;
        }
        Note note = std::move(**stored);
        const Note old = note;
        patch(note);
        // A change that changes nothing (a blank checklist line ticked) is not written.
        if (NoteListMerge::sameNote(old, note) && old.imageDataArray == note.imageDataArray
            && old.imagePreviewDataArray == note.imagePreviewDataArray && old.linkImageData == note.linkImageData)
            continue;
        changed.append(std::move(note));
        before.append(old);
    }
    if (!changed.isEmpty()) {
        auto result = writeOwn([&](StoreTransaction &tx) {
            for (const Note &note : std::as_const(changed))
                tx.update(note);
        });
        if (!result)
            return result;
    }
    // Gone from the store by other means: gone from the list as well.
    if (!gone.isEmpty())
        m_list.removeNotes(gone);
    QList<Note> listed;
    for (qsizetype i = 0; i < changed.size(); ++i) {
        const Note &note = changed.at(i);
        const Note &old = before.at(i);
        m_list.setHasInlinePictures(note.id, hasInlineArrays(note));
        if (old.imageDataArray != note.imageDataArray || old.imagePreviewDataArray != note.imagePreviewDataArray
            || old.linkImageData != note.linkImageData) {
            m_list.picturesWritten(note.id, inlineCount(note));
        }
        if (m_list.note(note.id))
            listed.append(NoteList::withoutBlobs(note));
        else
            m_list.changedWhileUnlisted(note.id);
    }
    if (!listed.isEmpty())
        m_list.replaceNotes(listed);
    return {};
}

StoreResult<void> ContentViewModel::saveLinkPreviews(const QList<NoteLinkPreview> &previews)
{
    QSet<QUuid> written;
    if (auto result = writeOwn([&](StoreTransaction &tx) {
            for (const NoteLinkPreview &preview : previews)
                tx.updateLinkPreview(preview, [&written, id = preview.noteId] { written.insert(id); });
        });
        !result)
        return result;
    // Gone from the store by other means: gone from the list as well.
    QSet<QUuid> gone;
    QHash<QUuid, Note> changed;
    QList<QUuid> order;
    for (const NoteLinkPreview &preview : previews) {
        if (!written.contains(preview.noteId)) {
            gone.insert(preview.noteId);
            continue;
        }
        if (preview.imageData)
            m_list.picturesWritten(preview.noteId, m_list.notesWithInlinePictures().contains(preview.noteId) ? -1 : 0);
        const Note *listed = changed.contains(preview.noteId) ? &changed[preview.noteId] : m_list.note(preview.noteId);
        if (!listed) {
            m_list.changedWhileUnlisted(preview.noteId);
            continue;
        }
        Note note = *listed;
        note.linkURL = preview.url;
        note.linkTitle = preview.title;
        note.linkDescription = preview.description;
        note.linkImageURL = preview.imageURL;
        if (!changed.contains(note.id))
            order.append(note.id);
        changed.insert(note.id, note);
    }
    if (!gone.isEmpty())
        m_list.removeNotes(gone);
    QList<Note> listed;
    for (const QUuid &id : std::as_const(order))
        listed.append(changed.value(id));
    if (!listed.isEmpty())
        m_list.replaceNotes(listed);
    return {};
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
    m_list.editListed(target, [&](Note &note) {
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
    m_list.removeNotes({id});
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
    m_list.removeNotes(removed);
    m_list.replaceNotes({NoteList::withoutBlobs(merged)});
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
    m_list.removeNotes(ids);
}

void ContentViewModel::addComment(const QUuid &noteId, const QString &text)
{
    const Comment comment(text, QDateTime::currentDateTime(), noteId);
    if (!write("Error adding comment: ", [&](StoreTransaction &tx) { tx.insert(comment); }))
        return;
    m_list.editListed(noteId, [&](Note &note) { note.comments.append(comment); });
}

void ContentViewModel::updateComment(const Comment &comment, const QString &text)
{
    Comment updated = comment;
    updated.content = text;
    if (!write("Error updating comment: ", [&](StoreTransaction &tx) { tx.update(updated); }))
        return;
    if (!comment.noteId)
        return;
    m_list.editListed(*comment.noteId, [&](Note &note) {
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
    m_list.editListed(*comment.noteId,
                      [&](Note &note) { note.comments.removeIf([&](const Comment &c) { return c.id == comment.id; }); });
}

NoteStoreSearch ContentViewModel::storeSearch() const
{
    return NoteStoreSearch(m_store.path());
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
    return m_store.write(work, &m_list);
}

StoreResult<void> ContentViewModel::writeOwnInSteps(const Store::WriteStep &step)
{
    return m_store.writeInSteps(step, &m_list);
}

void ContentViewModel::saveNoteUpdates(const QUuid &id, const std::function<void(Note &)> &patch)
{
    if (auto result = patchNote(id, patch); !result)
        printFailure("Error saving note updates: ", result.error().description());
}
