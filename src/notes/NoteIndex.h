#pragma once

#include "model/Note.h"

#include <QHash>
#include <QList>
#include <QUuid>

// Finds a note's position in a long list by id without walking the list, and
// follows the list's changes without going through it again: notes put at the
// front only move an offset, notes appended are added, and a note put in the
// middle or notes taken out are kept as shifts that a lookup applies to the
// positions stored before them. fold() works the shifts into the stored
// positions a slice at a time, so that once a list is indexed no change of it
// costs a walk of the whole list in one turn.
class NoteIndex
{
public:
    // Indexes the whole list; whatever was indexed before is forgotten.
    void build(const QList<Note> &notes);

    // The position of the note in the list, or -1.
    qsizetype find(const QList<Note> &notes, const QUuid &id);

    // A note was put at position 0.
    void prepended(const QUuid &id);
    // Notes were put at the end of the list, from position `from` on.
    void appended(const QList<Note> &notes, qsizetype from);
    // A note was put at position `at` of `notes` (the list as it is now).
    void inserted(const QList<Note> &notes, qsizetype at);
    // These notes left the list; `positions` are where they stood before, in
    // ascending order.
    void removed(const QList<QUuid> &ids, const QList<qsizetype> &positions);

    // Some shifts are not worked into the stored positions yet.
    bool hasShifts() const { return !m_shifts.isEmpty(); }
    // Works the shifts into up to `count` stored positions, going on from where
    // the last call stopped. True once none are left.
    bool fold(const QList<Note> &notes, qsizetype count);

    // Room for a list that will grow to `size`, kept across builds until it
    // has: growing a hash of a hundred thousand ids rehashes it whole in one turn.
    void reserve(qsizetype size)
    {
        m_reserved = size;
        m_entries.reserve(size);
    }

    // How many times the whole list was indexed: by build(), or because the
    // index was found out of step with the list (which a change it was not
    // told of does).
    int wholeBuilds() const { return m_wholeBuilds; }

private:
    // Where a note stood when its entry was written, counted from the offset
    // then, and the first shift that came after. Positions and offsets fit in
    // 32 bits: a list of notes that long would not fit in memory.
    struct Entry {
        qint32 position;
        quint32 since;
    };
    // A note put at `insertedAt`, or the notes taken out from `removedAt`;
    // positions counted from the offset at the time.
    struct Shift {
        qsizetype insertedAt = -1;
        QList<qsizetype> removedAt;
    };

    quint32 nextShift() const { return m_firstShift + quint32(m_shifts.size()); }
    qsizetype positionOf(const Entry &entry) const;
    void startFold();

    QHash<QUuid, Entry> m_entries;
    // The shift numbered m_firstShift + i is m_shifts[i].
    QList<Shift> m_shifts;
    quint32 m_firstShift = 0;
    qsizetype m_offset = 0;
    qsizetype m_reserved = 0;
    // The fold's next position (-1 when it is not going through the list; it
    // moves with the notes put in or taken out before it), and the first shift
    // that its pass does not work into every position.
    qsizetype m_foldAt = -1;
    quint32 m_foldFrom = 0;
    int m_wholeBuilds = 0;
};
