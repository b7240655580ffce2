#pragma once

#include "ui/timeline/FullImageViewer.h"
#include "ui/timeline/MessageBubbleDelegate.h"
#include "ui/timeline/TimelinePlace.h"
#include "ui/timeline/TimelineScrollMap.h"

#include <QListView>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <optional>

class BubbleImageCache;
class QScrollBar;
class CalendarViewModel;
class ContentViewModel;
class NotePictures;
class TimelineListModel;
class TimelineSelection;

// The note timeline of the category screen: day sections of bubbles, oldest at
// the top and the newest note at the bottom, where the view rests. Rows are
// painted by MessageBubbleDelegate; a click is hit-tested against the row's
// layout (check circle, image cell, link card, bubble text, selection mark) and
// becomes one view-model call. Bubble text is selectable with the mouse and
// copied with Ctrl+C, while a right click still reaches the row's menu.
//
// It scrolls by itself to every note that becomes the newest one, to the note
// of a scroll request (outlined for a moment) and to the oldest note of the day
// picked in the calendar.
//
// The selection marks show the screen's TimelineSelection, and a click on a
// mark toggles its note there. The row actions attach through
// contextMenuRequested / commentContextMenuRequested and scrollToNote().
class ChattingMessageView : public QListView
{
    Q_OBJECT

public:
    // How long a jump to a note waits before scrolling and keeps the note
    // highlighted, in milliseconds.
    static constexpr int scrollDelay = 300;
    static constexpr int highlightDuration = 2300;
    // Notes added to the window at a time while scrolling, once the viewport
    // comes within runwayScreens viewport heights of its end.
    static constexpr int page = 40;
    static constexpr int runwayScreens = 2;
    // The most notes the window holds while scrolling.
    static constexpr int windowNotes = 600;
    // Notes beyond each end of the window laid out ahead in idle moments, in
    // slices of at most sliceMs, so that a page comes in without a text layout.
    static constexpr int prepareAhead = 2 * page;
    static constexpr int sliceMs = 2;

    // `images`: the decoded pictures shared with the other screens that show
    // notes; without it the view keeps its own.
    ChattingMessageView(ContentViewModel &content, NotePictures &pictures, CalendarViewModel &calendar,
                        TimelineSelection &selection, QWidget *parent = nullptr);
    ChattingMessageView(ContentViewModel &content, NotePictures &pictures, CalendarViewModel &calendar,
                        TimelineSelection &selection, BubbleImageCache &images, QWidget *parent = nullptr);
    ~ChattingMessageView() override;

    TimelineListModel &timelineModel() const { return *m_model; }
    // The scroll bar beside the list spans the whole timeline, estimated where
    // notes were not laid out yet; the list's own scroll bar, hidden, moves over
    // the window of rows it holds.
    QScrollBar *timelineScrollBar() const { return m_timelineBar; }
    void doItemsLayout() override;
    // Whether notes are still waiting to be laid out ahead or at the new width.
    bool isPreparing() const { return m_prepare.isActive(); }
    MessageBubbleDelegate &bubbleDelegate() const { return *m_delegate; }

    // The host's scroll request (a picked search result): set it to a note id;
    // the view outlines that note, scrolls to it and sets the request back to none.
    std::optional<QUuid> scrollToNoteId() const { return m_scrollToNoteId; }
    void setScrollToNoteId(const std::optional<QUuid> &id);
    std::optional<QUuid> highlightedNoteId() const { return m_highlightedNoteId; }
    bool shouldHighlightOnScroll() const { return m_shouldHighlightOnScroll; }

    // Scrolls the note to the centre at once (loading older notes when needed);
    // false when the note is not in the list.
    bool scrollToNote(const QUuid &id);
    // The note row under a point of the viewport; null when there is none.
    QUuid noteAt(const QPoint &viewportPos) const;

    // The selected stretch of bubble text; empty when none.
    QString selectedText() const;
    void clearTextSelection();

    // The image viewer window while one is open.
    FullImageViewer *imageViewer() const { return m_viewer; }
    void openImageViewer(const QUuid &noteId, int index);

    // What lies under a point of the viewport.
    struct Hit {
        enum class Kind {
            none,
            dayHeader,
            bubble,
            text,
            checkCircle,
            imageCell,
            linkCard,
            fileRow,
            comment,
            selectionMark
        };
        Kind kind = Kind::none;
        int row = -1;
        QUuid noteId;
        int index = -1; // check line, image position, text block or file row
        QUuid commentId;
        QPointF local; // in row coordinates
    };
    Hit hitTest(const QPoint &viewportPos) const;

signals:
    void scrollToNoteIdChanged(const std::optional<QUuid> &id);
    void highlightedNoteIdChanged(const std::optional<QUuid> &id);
    // A right click on a note's bubble or on a comment chip.
    void contextMenuRequested(const QUuid &noteId, const QPoint &globalPos);
    void commentContextMenuRequested(const QUuid &noteId, const QUuid &commentId, const QPoint &globalPos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    void watchNewestNote();
    void watchCalendarDay();
    void startScrollRequest(const QUuid &id);
    void setHighlightedNoteId(const std::optional<QUuid> &id);
    void loadPagesIfNeeded();
    void loadOlderPage();
    void loadNewerPage();
    int runway() const;
    void prepareSlice();
    void relayoutKeepingPlace();
    void repaintNote(const QUuid &id);
    void relayoutNote(const QUuid &id);
    void updateCursor(const QPoint &viewportPos);
    void toggleCheck(const QUuid &noteId, int lineIndex);
    void openLink(const QUuid &noteId);
    void openWebAddress(const QUrl &url);
    QString anchorAt(const Hit &hit) const;
    void openRowMenuFromKeyboard();
    void forgetTextSelectionOf(const QList<QUuid> &ids);
    void pageBy(int direction);
    // The lowest note row on screen: where the keyboard starts in the list.
    QModelIndex shownNoteIndex() const;
    bool isShown(const QModelIndex &index) const;
    int textPosition(const Hit &hit) const;
    void moveCheckFocus(int step);
    void keepBottom();
    void syncTimelineBar();
    void followTimelineBar(int value);
    enum class Edge { none, top, bottom };
    // The first note (top) or the last one (bottom) on screen and current.
    void goToEnd(Edge edge);
    void showTimelinePosition(qint64 position, Edge edge);
    void layOutScreenFirst();
    // The row `step` past the last one needed to fill `height` from row
    // `from` on, laying those rows out.
    int rowsFilling(int from, int step, int height) const;
    void refineMapFromWindow();
    void placeTimelineBar();
    // Takes the place from what the screen shows now (after a scroll).
    void rememberPlace();
    // Scrolls so that the place shows again (after a relayout).
    void restorePlace();
    // The next layout lays out only the rows the screen shows at the place; the
    // others keep an estimated height until idle moments lay them out, so a
    // relayout never lays out a whole window.
    void layOutOnlyScreen();

    ContentViewModel &m_content;
    NotePictures &m_pictures;
    CalendarViewModel &m_calendar;
    TimelineSelection &m_selection;
    TimelineListModel *m_model;
    BubbleImageCache *m_images;
    MessageBubbleDelegate *m_delegate;

    std::optional<QUuid> m_scrollToNoteId;
    std::optional<QUuid> m_highlightedNoteId;
    bool m_shouldHighlightOnScroll = true;
    std::optional<QUuid> m_newestNoteId;

    bool m_selectingText = false;
    // A press on a link of a reply opens it on release, unless it became a drag.
    QString m_pressedAnchor;
    QPoint m_pressPos;
    // The platform may send the Menu key as a context menu event before the
    // key itself: the menu opens once.
    bool m_menuOpenedByKeyboardEvent = false;
    // The reader's place: every relayout scrolls back to it.
    TimelinePlace m_place;
    bool m_restoring = false;
    bool m_loadingOlder = false;
    QTimer m_prepare;
    QTimer m_relayout;
    QPointer<FullImageViewer> m_viewer;
    TimelineScrollMap m_map;
    QScrollBar *m_timelineBar;
    bool m_followingBar = false;
};
