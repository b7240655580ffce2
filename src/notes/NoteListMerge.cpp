#include "notes/NoteListMerge.h"

#include "model/RoomAtFront.h"

#include <algorithm>

namespace {

bool sameAttachment(const NoteAttachment &a, const NoteAttachment &b)
{
    return a.id == b.id && a.createdAt == b.createdAt && a.kind == b.kind && a.filename == b.filename
        && a.contentType == b.contentType && a.byteCount == b.byteCount
        && a.originalRelativePath == b.originalRelativePath && a.previewRelativePath == b.previewRelativePath
        && a.noteId == b.noteId;
}

bool sameComment(const Comment &a, const Comment &b)
{
    return a.id == b.id && a.content == b.content && a.timestamp == b.timestamp && a.noteId == b.noteId;
}

} // namespace

bool NoteListMerge::sameNote(const Note &a, const Note &b)
{
    return a.id == b.id && a.content == b.content && a.timestamp == b.timestamp && a.type == b.type
        && a.isCompleted == b.isCompleted && a.isResponse == b.isResponse && a.promptId == b.promptId
        && a.eventTitle == b.eventTitle && a.linkURL == b.linkURL && a.linkTitle == b.linkTitle
        && a.linkDescription == b.linkDescription && a.linkImageURL == b.linkImageURL && a.categoryId == b.categoryId
        && std::equal(a.attachments.cbegin(), a.attachments.cend(), b.attachments.cbegin(), b.attachments.cend(),
                      sameAttachment)
        && std::equal(a.comments.cbegin(), a.comments.cend(), b.comments.cbegin(), b.comments.cend(), sameComment);
}

NoteListMerge::Result NoteListMerge::merge(const Listed &listed, const QList<Note> &fetched)
{
    Result result;
    QHash<QUuid, qsizetype> fetchedIndex;
    fetchedIndex.reserve(fetched.size());
    for (qsizetype i = 0; i < fetched.size(); ++i)
        fetchedIndex.insert(fetched.at(i).id, i);
    QHash<QUuid, qsizetype> changedAt;
    for (const Note &note : listed.notes) {
        const auto it = fetchedIndex.constFind(note.id);
        if (it == fetchedIndex.cend()) {
            result.gone.insert(note.id);
        } else {
            if (!sameNote(note, fetched.at(*it))) {
                changedAt.insert(note.id, result.changed.size());
                result.changed.append(fetched.at(*it));
            }
            // Marked as listed: what is left over is new.
            fetchedIndex.erase(it);
        }
    }
    // In the fetch's order, which is newest first.
    for (const Note &note : fetched) {
        if (fetchedIndex.contains(note.id))
            result.added.append(note);
    }
    if (result.gone.size() + result.changed.size() + result.added.size() <= rowByRow)
        return result;

    Grouped grouped;
    grouped.revisions = listed.revisions;
    grouped.lastRevision = listed.lastRevision;
    const qsizetype size = listed.notes.size() - result.gone.size() + result.added.size();
    grouped.revisions.reserve(size);
    const bool filtered = listed.onlyEvents || listed.categoryId.has_value();
    QList<Note> shown;
    grouped.notes = withRoomAtFront<Note>(size, [&](QList<Note> &notes) {
        const auto take = [&](const Note &note, bool isNew) {
            if (isNew)
                grouped.revisions.insert(note.id, ++grouped.lastRevision);
            ++grouped.total;
            if (note.categoryId)
                ++grouped.perCategory[*note.categoryId];
            if (note.isEvent())
                ++grouped.events;
            notes.append(note);
            if (filtered && (!listed.onlyEvents || note.isEvent())
                && (!listed.categoryId || note.categoryId == listed.categoryId))
                shown.append(note);
        };
        qsizetype next = 0;
        for (const Note &note : listed.notes) {
            if (result.gone.contains(note.id))
                continue;
            while (next < result.added.size() && result.added.at(next).timestamp > note.timestamp)
                take(result.added.at(next++), true);
            const auto changed = changedAt.constFind(note.id);
            if (changed == changedAt.cend())
                take(note, false);
            else
                take(result.changed.at(*changed), true);
        }
        while (next < result.added.size())
            take(result.added.at(next++), true);
    });
    if (filtered) {
        grouped.shown = withRoomAtFront<Note>(shown.size(), [&shown](QList<Note> &notes) {
            for (Note &note : shown)
                notes.append(std::move(note));
        });
    }
    for (const QUuid &id : std::as_const(result.gone))
        grouped.revisions.remove(id);
    grouped.index.find(grouped.notes, QUuid());
    result.grouped = std::move(grouped);
    return result;
}
