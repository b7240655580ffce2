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

NoteListMerge::Result NoteListMerge::merge(const Listed &listed, QList<Note> fetched)
{
    Result result;
    QHash<QUuid, qsizetype> fetchedIndex;
    fetchedIndex.reserve(fetched.size());
    for (qsizetype i = 0; i < fetched.size(); ++i)
        fetchedIndex.insert(fetched.at(i).id, i);
    // Where each listed note stands in the fetch (-1: gone), and which of the
    // fetched ones are listed already: what is left over is new.
    QList<qsizetype> fetchedAt(listed.notes.size(), -1);
    QList<bool> isListed(fetched.size(), false);
    QSet<qsizetype> changedAt;
    for (qsizetype i = 0; i < listed.notes.size(); ++i) {
        const Note &note = listed.notes.at(i);
        const auto it = fetchedIndex.constFind(note.id);
        if (it == fetchedIndex.cend()) {
            result.gone.insert(note.id);
            continue;
        }
        fetchedAt[i] = *it;
        isListed[*it] = true;
        if (!sameNote(note, fetched.at(*it))) {
            changedAt.insert(*it);
            result.changed.append(fetched.at(*it));
        }
    }
    fetchedIndex = {};
    // In the fetch's order, which is newest first.
    QList<qsizetype> added;
    for (qsizetype i = 0; i < fetched.size(); ++i) {
        if (!isListed.at(i))
            added.append(i);
    }
    if (result.gone.size() + result.changed.size() + added.size() <= rowByRow) {
        for (qsizetype i : std::as_const(added))
            result.added.append(std::move(fetched[i]));
        return result;
    }

    // Many: the whole list, each note moved out of the fetch rather than copied.
    Grouped grouped;
    grouped.lastRevision = listed.lastRevision;
    const qsizetype size = listed.notes.size() - result.gone.size() + added.size();
    grouped.revisions.reserve(size);
    const bool filtered = listed.onlyEvents || listed.categoryId.has_value();
    QList<Note> shown;
    grouped.notes = withRoomAtFront<Note>(size, [&](QList<Note> &notes) {
        const auto take = [&](Note &&note, std::optional<quint64> revision) {
            grouped.revisions.insert(note.id, revision ? *revision : ++grouped.lastRevision);
            ++grouped.total;
            if (note.categoryId)
                ++grouped.perCategory[*note.categoryId];
            if (note.isEvent())
                ++grouped.events;
            if (filtered && (!listed.onlyEvents || note.isEvent())
                && (!listed.categoryId || note.categoryId == listed.categoryId))
                shown.append(note);
            notes.append(std::move(note));
        };
        qsizetype next = 0;
        for (qsizetype i = 0; i < listed.notes.size(); ++i) {
            const qsizetype at = fetchedAt.at(i);
            if (at < 0)
                continue;
            const QDateTime &timestamp = listed.notes.at(i).timestamp;
            while (next < added.size() && fetched.at(added.at(next)).timestamp > timestamp)
                take(std::move(fetched[added.at(next++)]), std::nullopt);
            const quint64 kept = listed.revisions.value(listed.notes.at(i).id, 0);
            take(std::move(fetched[at]),
                 changedAt.contains(at) || kept == 0 ? std::nullopt : std::optional<quint64>(kept));
        }
        while (next < added.size())
            take(std::move(fetched[added.at(next++)]), std::nullopt);
    });
    if (filtered) {
        grouped.shown = withRoomAtFront<Note>(shown.size(), [&shown](QList<Note> &notes) {
            for (Note &note : shown)
                notes.append(std::move(note));
        });
    }
    grouped.index.build(grouped.notes);
    grouped.shownIndex.build(grouped.shown);
    result.grouped = std::move(grouped);
    return result;
}
