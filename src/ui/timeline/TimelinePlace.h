#pragma once

#include <QUuid>

// Where the reader is in the timeline, kept as a note and the distance of its
// top from the viewport's centre (the reader's eye), or as resting at the
// bottom under the newest note. Pixel positions change under every relayout —
// a note above the screen grows, a day label comes or goes, the width or the
// time zone changes — while the note does not: after each relayout the scroll
// position is derived again from the place, so what the reader looks at stays
// where it was unless it is that very note that changed. At the top of the
// timeline the reader reads from its very first row, whatever the heights
// above the held note come to, so the place rests there as it does at the bottom.
class TimelinePlace
{
public:
    bool isAtBottom() const { return m_atBottom; }
    bool isAtTop() const { return m_atTop; }
    QUuid noteId() const { return m_noteId; }
    // The held note's top, in viewport coordinates, for a viewport this high.
    int noteTop(int viewportHeight) const { return viewportHeight / 2 + m_offset; }

    void restAtBottom()
    {
        m_atBottom = true;
        m_atTop = false;
        m_noteId = QUuid();
        m_offset = 0;
    }
    // The oldest note is held as well, for whatever asks which note is read.
    void restAtTop(const QUuid &oldestNoteId)
    {
        m_atBottom = false;
        m_atTop = true;
        m_noteId = oldestNoteId;
        m_offset = 0;
    }
    void holdAt(const QUuid &noteId, int noteTop, int viewportHeight)
    {
        m_atBottom = false;
        m_atTop = false;
        m_noteId = noteId;
        m_offset = noteTop - viewportHeight / 2;
    }

    // The scroll value that brings the held note back to its place, given the
    // current value and where the note's top now stands in the viewport.
    int scrollValueFor(int value, int currentNoteTop, int viewportHeight) const
    {
        return value + currentNoteTop - noteTop(viewportHeight);
    }

private:
    bool m_atBottom = true;
    bool m_atTop = false;
    QUuid m_noteId;
    int m_offset = 0;
};
