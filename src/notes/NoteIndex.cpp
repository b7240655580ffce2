#include "notes/NoteIndex.h"

#include <algorithm>

void NoteIndex::build(const QList<Note> &notes)
{
    ++m_wholeBuilds;
    if (notes.size() >= m_reserved)
        m_reserved = 0;
    m_entries.clear();
    m_entries.reserve(std::max(notes.size(), m_reserved));
    m_shifts.clear();
    m_firstShift = 0;
    m_offset = 0;
    m_foldAt = -1;
    for (qsizetype i = 0; i < notes.size(); ++i)
        m_entries.insert(notes.at(i).id, {qint32(i), 0});
}

qsizetype NoteIndex::find(const QList<Note> &notes, const QUuid &id)
{
    auto it = m_entries.constFind(id);
    if (it == m_entries.cend() && m_entries.size() == notes.size())
        return -1;
    if (it != m_entries.cend()) {
        const qsizetype index = positionOf(*it);
        if (index >= 0 && index < notes.size() && notes.at(index).id == id)
            return index;
    }
    // Out of step with the list: indexed afresh.
    build(notes);
    it = m_entries.constFind(id);
    return it == m_entries.cend() ? -1 : qsizetype(it->position);
}

qsizetype NoteIndex::positionOf(const Entry &entry) const
{
    qsizetype position = entry.position;
    for (qsizetype i = std::max<qsizetype>(0, qsizetype(entry.since) - qsizetype(m_firstShift)); i < m_shifts.size();
         ++i) {
        const Shift &shift = m_shifts.at(i);
        if (shift.removedAt.isEmpty())
            position += position >= shift.insertedAt;
        else
            position -= std::lower_bound(shift.removedAt.cbegin(), shift.removedAt.cend(), position)
                - shift.removedAt.cbegin();
    }
    return position + m_offset;
}

void NoteIndex::prepended(const QUuid &id)
{
    ++m_offset;
    if (m_foldAt >= 0)
        ++m_foldAt;
    m_entries.insert(id, {qint32(-m_offset), nextShift()});
}

void NoteIndex::appended(const QList<Note> &notes, qsizetype from)
{
    for (qsizetype i = from; i < notes.size(); ++i)
        m_entries.insert(notes.at(i).id, {qint32(i - m_offset), nextShift()});
}

void NoteIndex::inserted(const QList<Note> &notes, qsizetype at)
{
    if (at == 0) {
        prepended(notes.at(0).id);
        return;
    }
    if (at == notes.size() - 1) {
        appended(notes, at);
        return;
    }
    m_shifts.append(Shift{at - m_offset, {}});
    if (m_foldAt >= at)
        ++m_foldAt;
    m_entries.insert(notes.at(at).id, {qint32(at - m_offset), nextShift()});
}

void NoteIndex::removed(const QList<QUuid> &ids, const QList<qsizetype> &positions)
{
    for (const QUuid &id : ids)
        m_entries.remove(id);
    if (positions.isEmpty())
        return;
    if (m_foldAt >= 0)
        m_foldAt -= std::lower_bound(positions.cbegin(), positions.cend(), m_foldAt) - positions.cbegin();
    if (m_entries.isEmpty()) {
        m_shifts.clear();
        m_firstShift = 0;
        m_offset = 0;
        m_foldAt = -1;
        return;
    }
    // Notes taken from the end move none; from the front, all by as many.
    if (positions.constFirst() >= m_entries.size())
        return;
    if (positions.constLast() == positions.size() - 1) {
        m_offset -= positions.size();
        return;
    }
    Shift shift;
    shift.removedAt.reserve(positions.size());
    for (const qsizetype position : positions)
        shift.removedAt.append(position - m_offset);
    m_shifts.append(std::move(shift));
}

void NoteIndex::startFold()
{
    m_foldAt = 0;
    m_foldFrom = nextShift();
}

bool NoteIndex::fold(const QList<Note> &notes, qsizetype count)
{
    if (m_shifts.isEmpty()) {
        m_foldAt = -1;
        return true;
    }
    if (m_foldAt < 0)
        startFold();
    const quint32 now = nextShift();
    const qsizetype end = std::min(notes.size(), m_foldAt + count);
    for (; m_foldAt < end; ++m_foldAt)
        m_entries.insert(notes.at(m_foldAt).id, {qint32(m_foldAt - m_offset), now});
    if (m_foldAt < notes.size())
        return false;
    // Every position has been written since the pass began: the shifts before
    // it apply to none any more.
    m_shifts.remove(0, qsizetype(m_foldFrom - m_firstShift));
    m_firstShift = m_foldFrom;
    m_foldAt = -1;
    if (m_shifts.isEmpty())
        return true;
    startFold();
    return false;
}
