#include "ui/main/NoteSearch.h"

#include <algorithm>
#include <vector>

namespace NoteSearch {

Kind kindFromRaw(const QString &raw)
{
    if (raw == QLatin1String("image"))
        return Kind::image;
    if (raw == QLatin1String("file"))
        return Kind::file;
    if (raw == QLatin1String("link"))
        return Kind::link;
    return Kind::text;
}

bool inScope(const Note &note, const QString &scope)
{
    if (scope.isEmpty() || scope == QLatin1String("all"))
        return true;
    return note.categoryId && uuidText(*note.categoryId) == scope;
}

bool contains(const QString &text, const QString &query)
{
    return NoteSearchQuery::contains(text, query);
}

bool hasDisplayImages(const Note &note)
{
    for (const NoteAttachment &attachment : note.attachments) {
        if (attachment.kind == NoteAttachment::Kind::image)
            return true;
    }
    if (note.blobsLoaded) {
        return (note.imagePreviewDataArray && !note.imagePreviewDataArray->isEmpty())
            || (note.imageDataArray && !note.imageDataArray->isEmpty());
    }
    return note.noteType() == Note::NoteType::image;
}

namespace {

bool matchesText(const Note &note, const QString &query)
{
    const Note::NoteType type = note.noteType();
    if (type != Note::NoteType::text && type != Note::NoteType::event)
        return false;
    return contains(note.content, query);
}

bool matchesFile(const Note &note, const QString &query)
{
    for (const NoteAttachment &attachment : note.attachments) {
        if (attachment.kind != NoteAttachment::Kind::file)
            continue;
        if (query.isEmpty() || contains(attachment.filename, query))
            return true;
    }
    return false;
}

bool matchesLink(const Note &note, const QString &query)
{
    if (!note.linkURL || note.linkURL->isEmpty())
        return false;
    if (query.isEmpty())
        return true;
    return note.linkTitle && !note.linkTitle->isEmpty() && contains(*note.linkTitle, query);
}

} // namespace

QString effectiveScope(const QString &scope, const QStringList &categoryIds)
{
    return categoryIds.contains(scope) ? scope : QString();
}

bool matches(const Note &note, Kind kind, const QString &query, const QString &effectiveScope,
             const std::function<bool(const Note &)> &hasImages)
{
    if (!inScope(note, effectiveScope))
        return false;
    switch (kind) {
    case Kind::text:
        return matchesText(note, query);
    case Kind::image:
        return hasImages ? hasImages(note) : hasDisplayImages(note);
    case Kind::file:
        return matchesFile(note, query);
    case Kind::link:
        return matchesLink(note, query);
    }
    return false;
}

QList<QUuid> results(const QList<Note> &notes, Kind kind, const QString &query, const QString &scope,
                     const QStringList &categoryIds, const std::function<bool(const Note &)> &hasImages,
                     const std::function<bool()> &abandoned)
{
    // How many notes are looked at between two questions whether the search is
    // still wanted: often enough to give way to the next keystroke quickly.
    constexpr qsizetype notesPerCheck = 2048;
    if (kind == Kind::text && query.isEmpty())
        return {};
    const QString searchedScope = effectiveScope(scope, categoryIds);
    // Sorted by time kept as a number: comparing date-times converts them on
    // every comparison.
    struct Found {
        qint64 msecs;
        qsizetype index;
    };
    std::vector<Found> found;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        if (abandoned && i % notesPerCheck == 0 && abandoned())
            return {};
        const Note &note = notes.at(i);
        if (matches(note, kind, query, searchedScope, hasImages))
            found.push_back({note.timestamp.toMSecsSinceEpoch(), i});
    }
    if (abandoned && abandoned())
        return {};
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.msecs > b.msecs; });
    QList<QUuid> ids;
    ids.reserve(qsizetype(found.size()));
    for (const Found &f : found)
        ids.append(notes.at(f.index).id);
    return ids;
}

NoteSearchQuery storeQuery(Kind kind, const QString &query, const QString &scope, const QStringList &categoryIds)
{
    NoteSearchQuery out{kind, query, std::nullopt};
    if (categoryIds.contains(scope))
        out.categoryId = QUuid::fromString(scope);
    return out;
}

QString firstFileName(const Note &note)
{
    for (const NoteAttachment &attachment : note.attachments) {
        if (attachment.kind == NoteAttachment::Kind::file)
            return attachment.filename;
    }
    return {};
}

} // namespace NoteSearch
