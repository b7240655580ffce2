#pragma once

#include "model/Note.h"

#include <QHash>
#include <QList>
#include <QUuid>

// Finds a note's position in a long list by id without walking the list. The
// timeline's lists mostly grow at the front, which only moves an offset; any
// other insertion or removal makes the index rebuild itself on the next lookup.
class NoteIndex
{
public:
    // The position of the note in the list, or -1.
    qsizetype find(const QList<Note> &notes, const QUuid &id);
    // A note was put at position 0.
    void prepended(const QUuid &id);
    // Notes were put at the end of the list, from position `from` on.
    void appended(const QList<Note> &notes, qsizetype from);
    // Room for a list that will grow to `size`, kept across rebuilds until it
    // has: growing a hash of a hundred thousand ids rehashes it whole in one turn.
    void reserve(qsizetype size)
    {
        m_reserved = size;
        m_positions.reserve(size);
    }
    // The list changed in some other way.
    void invalidate() { m_valid = false; }

private:
    void rebuild(const QList<Note> &notes);

    QHash<QUuid, qsizetype> m_positions; // position minus m_offset
    qsizetype m_offset = 0;
    qsizetype m_reserved = 0;
    bool m_valid = false;
};
