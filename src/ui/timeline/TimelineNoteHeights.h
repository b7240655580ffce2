#pragma once

struct Note;
class FilteredNotes;
class TimelineListModel;
class TimelineRowMeasure;
class TimelineScrollMap;

// The true heights of the timeline's notes: each laid out through the measure
// and entered in the height table, the rows the window shows as well as the
// notes beyond its ends, which are laid out ahead of need so that a page comes
// in without a text layout.
class TimelineNoteHeights
{
public:
    TimelineNoteHeights(const FilteredNotes &content, const TimelineListModel &model, TimelineScrollMap &map,
                        TimelineRowMeasure &measure);

    // Whether the table holds the note's height at its layout of now.
    bool hasTrueHeight(int index, const Note &note) const;
    // Lays the row out where needed and enters its height in the table.
    int layOutRow(int row);

    struct Ahead {
        // Every note within reach has its true height.
        bool done = false;
        // A height in the table changed: the bar over all notes moves.
        bool moved = false;
    };
    // Lays out up to `reach` notes beyond each end of the notes from `first`
    // to `end`, older notes first (scrolling up is the common way through a
    // timeline), while the turn has time for work ahead of need.
    Ahead layOutAhead(int first, int end, int reach);

private:
    const FilteredNotes &m_content;
    const TimelineListModel &m_model;
    TimelineScrollMap &m_map;
    TimelineRowMeasure &m_measure;
};
