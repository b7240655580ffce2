#pragma once

#include "model/Later.h"
#include "ui/timeline/TimelineNoteHeights.h"
#include "ui/timeline/TimelinePlace.h"
#include "ui/timeline/TimelineScrollMap.h"
#include "ui/timeline/TimelineScrollRequests.h"
#include "ui/timeline/TimelineSlice.h"

#include <QObject>
#include <QDate>
#include <QList>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QUuid>

#include <optional>

struct Note;
class FilteredNotes;
class NotePictureCounts;
class TimelineListModel;
class TimelineRowMeasure;

// The owner of the timeline's scroll position. It holds which notes are loaded
// around the reader's place (the slice, which the list model shows), the height of
// every note — true where laid out, estimated elsewhere (the scroll map) — and
// the place itself as a note and an offset into the screen (TimelinePlace). The
// list that shows the rows only reports pixels and applies numbers: after every
// relayout the window derives the scroll value from the place again and hands
// it to the list, and after every scroll the reader asks for it takes the place
// from what shows.
//
// It moves the loaded window as the reader nears either end, lays out notes
// ahead of it in idle moments, scrolls once for each request to show a note
// (TimelineScrollRequests: the newest note, a picked search result, a calendar
// day), and computes the scroll bar that spans the whole timeline. Notes are
// measured through TimelineRowMeasure, so the window knows no bubble, and read
// through FilteredNotes and NotePictureCounts, so it knows no store.
class TimelineWindow : public QObject
{
    Q_OBJECT

public:
    // A scroll bar's numbers; its minimum is 0.
    struct Scroll {
        int value = 0;
        int maximum = 0;
        int pageStep = 0;
        int singleStep = 0;
        friend bool operator==(const Scroll &, const Scroll &) = default;
    };

    // What the window needs of the list that shows its rows. The list applies
    // what it is given without calling the window back; what the reader does
    // (a wheel turn, a key, a drag of the thumb) comes as a request.
    class Rows
    {
    public:
        virtual ~Rows() = default;
        virtual QSize viewportSize() const = 0;
        // In viewport coordinates, at the scroll value last applied.
        virtual QRect rowRect(int row) const = 0;
        // The row across the viewport's middle line at this height; -1 for none.
        virtual int rowAt(int y) const = 0;
        // Places every row at the heights of the table and returns the height
        // of them all; only layOut() asks.
        virtual int layOutRows() = 0;
        // Hands a layout the list has pending to the window (layOutSoon), so
        // that the one under way stands for it.
        virtual void takePendingLayout() = 0;
        virtual bool isShowing() const = 0;
        // The scroll over the loaded rows.
        virtual void scrollRows(const Scroll &scroll) = 0;
        // The bar over all notes; it shows only while its maximum is above 0.
        virtual void showTimelineBar(const Scroll &scroll) = 0;
        // Whether the reader holds the thumb of the bar over all notes.
        virtual bool isTimelineThumbHeld() const = 0;
        // Around a change of the rows that may leave the screen as it was (a
        // page coming in beyond it): the list neither moves pixels nor repaints
        // on its own meanwhile, and once the last hold is released the screen
        // is repainted only if what it shows changed. Holds nest.
        virtual void holdScreen() = 0;
        virtual void releaseScreen() = 0;
    };

    // How long a jump to a note waits before scrolling and keeps the note
    // highlighted, in milliseconds.
    static constexpr int scrollDelay = TimelineScrollRequests::scrollDelay;
    static constexpr int highlightDuration = TimelineScrollRequests::highlightDuration;
    // Notes added to the window at a time while scrolling, once the viewport
    // comes within runwayScreens viewport heights of its end.
    static constexpr int page = 40;
    static constexpr int runwayScreens = 2;
    // The most notes the window holds while scrolling. Every page that comes in
    // lays the whole window out again and measures it for the scroll map, so
    // it holds a couple of dozen screens rather than many.
    static constexpr int windowNotes = 240;
    // Notes beyond each end of the window laid out ahead in idle moments, in
    // slices within the turn's time (TurnBudget), so that a page comes in
    // without a text layout.
    static constexpr int prepareAhead = 2 * page;

    enum class Edge { none, top, bottom };

    // The list scrolls this far a line.
    static constexpr int lineStep = 24;

    TimelineWindow(FilteredNotes &content, NotePictureCounts &pictures, TimelineListModel &model,
                   TimelineRowMeasure &measure, Rows &rows, QObject *parent = nullptr);

    const TimelinePlace &place() const { return m_place; }
    const TimelineScrollMap &heights() const { return m_map; }
    const TimelineSlice &slice() const { return m_slice; }
    bool isPreparing() const { return m_prepare.isPending() || m_layoutPending; }
    // The numbers last handed to the list.
    const Scroll &rowScroll() const { return m_rowScroll; }

    // The host's scroll request (a picked search result): set it to a note id;
    // the note is outlined, scrolled to, and the request set back to none.
    std::optional<QUuid> scrollToNoteId() const { return m_requests.scrollToNoteId(); }
    void setScrollToNoteId(const std::optional<QUuid> &id) { m_requests.setScrollToNoteId(id); }
    std::optional<QUuid> highlightedNoteId() const { return m_requests.highlightedNoteId(); }
    bool shouldHighlightOnScroll() const { return m_requests.shouldHighlightOnScroll(); }

    // Scrolls the note to the centre at once (loading it when needed); false
    // when the note is not in the list.
    bool scrollToNote(const QUuid &id);
    // Shows a position of the whole timeline, or one of its ends.
    void showTimelinePosition(qint64 position, Edge edge);
    // The reader's requests: a scroll of the list (wheel, keys, a page), a
    // move of the bar over all notes, its thumb let go, a day picked in the
    // calendar (its oldest note comes into view).
    void requestRowScroll(int value);
    void requestTimelinePosition(int value);
    void timelineThumbReleased();
    void requestDay(const QDate &day) { m_requests.requestDay(day); }

    // Lays out the rows the screen shows at the place, places every row and
    // scrolls back to the place. It runs from the event loop or from a move
    // on purpose, never from a question about the rows: asked for by the list
    // (its doItemsLayout) it waits for the event loop (layOutSoon), or for the
    // next paint if that comes first (layOutIfPending).
    void layOut();
    void layOutSoon();
    void layOutIfPending();
    void viewShown();
    // The viewport took another size: rows are laid out at its width.
    void viewResized();
    // The note's layout is out of date (its pictures changed).
    void relayoutNote(const QUuid &id);
    void syncTimelineBar();

signals:
    void scrollToNoteIdChanged(const std::optional<QUuid> &id);
    void highlightedNoteIdChanged(const std::optional<QUuid> &id);
    // The row of this note needs a repaint (a highlight came or went).
    void noteRepaintNeeded(const QUuid &id);
    // The texts of these notes changed or went: offsets into them mean nothing.
    void noteTextsGone(const QList<QUuid> &ids);
    // The rows started afresh (another list, another zone, a far jump).
    void rowsStartedAfresh();

private:
    // The one follower of the notes: one function for each change.
    void noteInserted(int index);
    void noteChanged(const QUuid &id);
    void notesRemoved(const QList<QUuid> &ids);
    void notesReset();
    void notesAppended(int count);
    void zoneChanged();
    // The list shows the slice as these changes left it.
    void show(const TimelineSlice::Changes &changes);
    // Before rows go: when the reader's note goes, the note under it takes
    // its place, so that what follows on screen stays where it is.
    void keepPlaceThrough(const QList<TimelineSlice::Change> &runs);
    // A note changed in place: the rows are laid out again when its height moved.
    void followChangedRows(const QList<int> &rows);
    // The same, then the place shows again once the rows are laid out.
    void follow(const TimelineSlice::Changes &changes);
    void loadPagesIfNeeded();
    void loadOlderPage();
    void loadNewerPage();
    int runway() const;
    void prepareSlice();
    // Measures a list laid out afresh in idle moments, and keeps the bar over
    // all notes up to date.
    void followMap();
    void measureMapSlice();
    // Whether a row on screen stands in with an estimated height.
    bool showsEstimatedRows() const;
    // Whether a row is placed at another height than the table's.
    bool rowsAwayFromTheirHeights() const;
    // Takes a scroll value the list shows already (the reader's) or hands it
    // one; true when the value moved.
    bool scrolledTo(int value);
    bool applyRowScroll(int value);
    // The row `step` past the last one needed to fill `height` from row
    // `from` on, laying those rows out.
    int rowsFilling(int from, int step, int height);
    // Takes the place from what the screen shows now (after a scroll).
    void rememberPlace();
    // Scrolls so that the place shows again (after a relayout); true when the
    // value moved.
    bool restorePlace();
    // layOut() without paging in: a move on purpose pages in once it is done,
    // and after a move only the screen is laid out.
    void layOutAtPlace();
    void layOutAfterMove();
    // Lays out the rows the screen shows at the place; the others keep the
    // table's height until idle moments lay them out, so a relayout never lays
    // out a whole window.
    void layOutScreen();

    FilteredNotes &m_content;
    TimelineListModel &m_model;
    TimelineRowMeasure &m_measure;
    Rows &m_rows;

    TimelinePlace m_place;
    TimelineScrollMap m_map;
    TimelineSlice m_slice;
    TimelineNoteHeights m_noteHeights;
    TimelineScrollRequests m_requests;
    Scroll m_rowScroll;
    Scroll m_timelineScroll;
    // The height of the rows as the list last placed them.
    int m_rowsHeight = 0;
    int m_rowWidth = 0;
    bool m_layoutPending = false;
    // From a reset or a move until idle moments laid out every row: layouts
    // lay out only the screen.
    bool m_screenOnly = false;
    // Rows laid out in idle moments since the list last placed every row.
    bool m_rowsLaidOutUnplaced = false;
    Later m_prepare{this, [this] { prepareSlice(); }, Later::Mode::repeating};
    Later m_measureMap{this, [this] { measureMapSlice(); }, Later::Mode::repeating};
};
