#pragma once

#include "model/Note.h"
#include "notes/NoteIndex.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

// What others wrote to the store, as a change of the note list: worked out on
// a thread of its own from the list as it stood and a fresh read, so that the
// GUI thread only takes the result over. Notes that are gone leave, changed
// ones are replaced in place, new ones join at their place in time (before the
// first listed note older than them); the list keeps its order otherwise.
class NoteListMerge
{
public:
    // The list as it stood, and what it needs to lay itself out afresh.
    struct Listed {
        QList<Note> notes;
        QHash<QUuid, quint64> revisions;
        quint64 lastRevision = 0;
        bool onlyEvents = false;
        std::optional<QUuid> categoryId; // the shown category
    };
    // The whole list after a change of many notes.
    struct Grouped {
        QList<Note> notes;
        QList<Note> shown; // the notes the filter lets through, when one is set
        NoteIndex index;
        NoteIndex shownIndex;
        QHash<QUuid, quint64> revisions;
        quint64 lastRevision = 0;
        qsizetype total = 0;
        int events = 0;
        QHash<QUuid, int> perCategory;
    };
    struct Result {
        QSet<QUuid> gone;
        QList<Note> changed;
        QList<Note> added; // newest first; only when not grouped
        std::optional<Grouped> grouped; // set when more than a few notes changed
    };

    // Up to this many notes are reported row by row; more as one change.
    static constexpr qsizetype rowByRow = 64;

    static Result merge(const Listed &listed, QList<Note> fetched);

    // Every field a list fetch reads (the image bytes are not among them).
    static bool sameNote(const Note &a, const Note &b);
};
