#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <algorithm>

class FilteredNotes;
class NotePictureCounts;
class TimelineZone;
struct Note;

// The height of every note of the timeline, so that one scroll bar can span all
// of it while the list lays out only a window of rows. A note that was laid out
// counts with its true height; any other with a height estimated from its shape
// (kind, text length, lines, pictures, files, comments), which costs a few
// arithmetic operations. A day label counts above the oldest note of its day.
//
// Indexes are those of filteredNotes (0 is the newest note, at the bottom);
// positions run from the top of the oldest note down.
//
// A list laid out afresh (a category switch, many notes written elsewhere) can
// also be measured in slices, newest first: reading the shape of 100,000 notes
// walks some 35 MB of them, several frames' worth of time. Until a note is
// measured it counts with the mean height of the notes measured before.
//
// A new width is estimated in the same slices, newest note first: 100,000
// estimates and their sums held a resize's frame several milliseconds. Until a
// note's turn comes it counts with its estimate at the width before, which the
// sums still hold, so offsets and lookups agree with the heights at every step.
class TimelineScrollMap
{
public:
    // Day labels fall where days begin in `zone`; after it changes the notes
    // are measured again.
    TimelineScrollMap(const FilteredNotes &content, const NotePictureCounts &pictures, const TimelineZone &zone);

    // Follow filteredNotes.
    void rebuild();
    // Starts measuring filteredNotes afresh in slices (at once when it is short).
    void startMeasuring();
    // Measures notes, then estimates them at a new width, while this turn has
    // time (TurnBudget); true when every note is measured at the width.
    bool measureSlice();
    bool isMeasuring() const { return m_shapes.size() < m_count; }
    bool isEstimatingWidth() const { return m_widthFrom >= 0; }
    void noteInserted(int index);
    void noteChanged(const QUuid &id);
    void notesRemoved(const QList<QUuid> &ids);
    void notesAppended(int count);

    // Short lists are estimated at the width at once, longer ones in slices.
    void setRowWidth(int width);
    // A note's height as laid out. Once the note or the width changes it
    // stands in until the note is laid out again, as no estimate would.
    // False when it was known already.
    bool setLaidOutHeight(int index, int height);
    bool isLaidOut(int index) const;
    // The note's row: its true height where laid out, else its estimate.
    int noteHeight(int index) const;

    int noteCount() const { return int(m_count); }
    qint64 totalHeight() const;
    // Of the note at `index` and every older one (all above the newer notes),
    // and of the notes newer than `index` (below it).
    qint64 heightAbove(int index) const;
    qint64 heightBelow(int index) const;
    // Where the note's rows (its day label, if any, then the note) begin.
    qint64 topOf(int index) const;
    // The note whose rows hold this position; -1 when there is no note.
    int noteAt(qint64 position) const;

private:
    struct Shape {
        int chars = 0;
        int lines = 1;
        int pictures = 0;
        int files = 0;
        int comments = 0;
        qint64 day = 0;
        int laidOut = -1; // the height last laid out, once known
        // Kept until the note is estimated at another width: summing 100,000
        // heights then costs only the additions.
        mutable int estimated = -1;
        // Its part of the sums (its height and the day label above it) as last
        // added to them.
        mutable int summed = 0;
        quint8 kind = 0;
        bool title = false;
    };

    // Shorter lists are measured, and estimated at a new width, at once: a few
    // milliseconds at most.
    static constexpr qsizetype measuredAtOnce = 4096;
    // Appended notes measured at once; more take the slices. Measuring a note
    // costs a few microseconds (its day in the timeline's zone).
    static constexpr int measuredAtOnceAppended = 256;
    // The height unmeasured notes count with before any note was measured.
    static constexpr int firstGuess = 80;

    Shape shapeOf(const Note &note) const;
    int estimate(const Shape &shape) const;
    // The sums follow a change of a few notes in a few steps (a tree of
    // partial sums over slots, note i in slot m_front + i): as one running
    // total, a note laid out or sent at the newest end moved all 100,000 sums
    // above it. Changes of many notes sum them all again at the next question.
    void invalidate() { m_sumsValid = false; }
    void ensureSums() const;
    // The note's part of the sums; it depends on the note and its older neighbour.
    int part(qsizetype index) const;
    // Note `index` changed its part; nothing when the sums wait to be made again.
    void resum(qsizetype index) const;
    // Notes [from, end) came at the oldest end.
    void sumAppended(qsizetype from);
    void addToSlot(qsizetype slot, qint64 delta) const;
    // The sum of slots [0, count).
    qint64 slotSum(qsizetype count) const;
    // The height of notes [0, index).
    qint64 below(qsizetype index) const;

    const FilteredNotes &m_content;
    const NotePictureCounts &m_pictures;
    QSet<QUuid> m_inlinePictures;
    // True heights of notes laid out before their turn to be measured came
    // (the screen after a category switch): they join their shapes then.
    QHash<QUuid, int> m_laidOutUnmeasured;
    // Of the measured notes, [0, m_shapes.size()); the older ones, up to
    // m_count, count with m_unmeasuredHeight each until measureSlice() reads them.
    QList<Shape> m_shapes;
    QList<QUuid> m_ids;
    qsizetype m_count = 0;
    int m_unmeasuredHeight = 0;
    int m_width = 600;
    // Notes [m_widthFrom, m_shapes.size()) may still hold their estimate at the
    // width before; -1 when every note is estimated at m_width.
    qsizetype m_widthFrom = -1;
    const TimelineZone &m_zone;
    // 1-based: m_tree[k] holds the slots (k - lowest bit of k, k]. The slots
    // outside the notes' hold 0, so a note can come in front of the others or
    // after them by changing one slot.
    mutable QList<qint64> m_tree;
    mutable qsizetype m_front = 0;
    mutable bool m_sumsValid = false;
};
