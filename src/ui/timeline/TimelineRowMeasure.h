#pragma once

struct Note;
class TimelineListModel;
class TimelineScrollMap;

// What the timeline's window needs of whatever lays its notes out: their
// heights at the width of the rows, and whether a note is laid out as it
// shows now. MessageBubbleDelegate lays the bubbles out; the window's own
// tests measure with fixed heights, without a text layout.
class TimelineRowMeasure
{
public:
    virtual ~TimelineRowMeasure() = default;

    // The width rows are laid out at: the viewport's, once per resize.
    virtual void setRowWidth(int width) = 0;
    // Where the list sizes rows from, so that sizing a row lays nothing out.
    virtual void setHeights(const TimelineScrollMap &heights) = 0;
    // The note's height as its row shows it now, laying it out where needed.
    // The note need not have a row yet: notes are laid out ahead of their rows.
    virtual int noteHeight(const TimelineListModel &model, const Note &note) const = 0;
    // Whether the note's layout of now is made already (its revision, picture
    // count, the width and the zone); it lays nothing out.
    virtual bool isLaidOut(const TimelineListModel &model, const Note &note) const = 0;
};
