#include "ui/main/NoteSearch.h"

#include <algorithm>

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
    return text.contains(query, Qt::CaseInsensitive);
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

QList<Note> results(const QList<Note> &notes, Kind kind, const QString &query, const QString &scope,
                    const QStringList &categoryIds, const std::function<bool(const Note &)> &hasImages)
{
    QList<Note> found;
    if (kind == Kind::text && query.isEmpty())
        return found;
    const QString effectiveScope = categoryIds.contains(scope) ? scope : QString();
    for (const Note &note : notes) {
        if (!inScope(note, effectiveScope))
            continue;
        bool keep = false;
        switch (kind) {
        case Kind::text:
            keep = matchesText(note, query);
            break;
        case Kind::image:
            keep = hasImages ? hasImages(note) : hasDisplayImages(note);
            break;
        case Kind::file:
            keep = matchesFile(note, query);
            break;
        case Kind::link:
            keep = matchesLink(note, query);
            break;
        }
        if (keep)
            found.append(note);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Note &a, const Note &b) { return a.timestamp > b.timestamp; });
    return found;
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
