#include "notes/NoteIndex.h"

#include <algorithm>

qsizetype NoteIndex::find(const QList<Note> &notes, const QUuid &id)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_valid)
            rebuild(notes);
        const auto it = m_positions.constFind(id);
        if (it != m_positions.cend()) {
            const qsizetype index = *it + m_offset;
            if (index >= 0 && index < notes.size() && notes.at(index).id == id)
                return index;
        } else if (m_positions.size() == notes.size()) {
            return -1;
        }
        // Out of step with the list: built afresh once.
        m_valid = false;
    }
    return -1;
}

void NoteIndex::prepended(const QUuid &id)
{
    if (!m_valid)
        return;
    ++m_offset;
    m_positions.insert(id, -m_offset);
}

void NoteIndex::appended(const QList<Note> &notes, qsizetype from)
{
    if (!m_valid)
        return;
    for (qsizetype i = from; i < notes.size(); ++i)
        m_positions.insert(notes.at(i).id, i - m_offset);
}

void NoteIndex::rebuild(const QList<Note> &notes)
{
    if (notes.size() >= m_reserved)
        m_reserved = 0;
    m_positions.clear();
    m_positions.reserve(std::max(notes.size(), m_reserved));
    m_offset = 0;
    for (qsizetype i = 0; i < notes.size(); ++i)
        m_positions.insert(notes.at(i).id, i);
    m_valid = true;
}
