#pragma once

#include "model/Note.h"
#include "model/NoteSearchQuery.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>

// The filtering and ordering behind the search sheet, apart from its widgets so
// that a keystroke over a large store costs one pass over the notes in memory.
namespace NoteSearch {

using Kind = NoteSearchQuery::Kind;

// "image", "file" and "link" name their kinds; any other text is a text search.
Kind kindFromRaw(const QString &raw);

// The scope "all", no scope, or a scope that names no category (the sidebar's
// "events" and "ai" entries) searches every note; otherwise only the notes of
// the category whose upper-case UUID text equals the scope.
bool inScope(const Note &note, const QString &scope);

// The query is used as typed: blanks count. The store's own search tests text
// the same way.
bool contains(const QString &text, const QString &query);

// Without image bytes loaded (list fetches leave them out), an image attachment
// or the image type says that the note has pictures to show.
bool hasDisplayImages(const Note &note);

// The scope results() searches: `scope` when it names one of `categoryIds`,
// otherwise none (every note).
QString effectiveScope(const QString &scope, const QStringList &categoryIds);

// Whether a note answers the query of one kind in an effective scope;
// `hasImages` as results() takes it.
bool matches(const Note &note, Kind kind, const QString &query, const QString &effectiveScope,
             const std::function<bool(const Note &)> &hasImages = {});

// The ids of the notes of one kind for the query and scope, newest first; notes
// with the same time keep the order of `notes`. `categoryIds` are the upper-case
// UUID texts of the existing categories: a scope outside it searches everything.
// `hasImages` tells whether a note has pictures to show; without it the guess of
// hasDisplayImages is used. Runs on any thread, so `hasImages` must too. A search
// whose `abandoned()` turns true (a newer query came) stops early with nothing.
QList<QUuid> results(const QList<Note> &notes, Kind kind, const QString &query, const QString &scope,
                     const QStringList &categoryIds, const std::function<bool(const Note &)> &hasImages = {},
                     const std::function<bool()> &abandoned = {});

// The same search as the store answers it: the scope taken as results() takes it.
NoteSearchQuery storeQuery(Kind kind, const QString &query, const QString &scope, const QStringList &categoryIds);

// The name shown on a file row: the note's first file attachment.
QString firstFileName(const Note &note);

} // namespace NoteSearch
