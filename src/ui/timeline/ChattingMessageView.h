#pragma once

#include "ui/common/PointerTrackingView.h"
#include "ui/timeline/FullImageViewer.h"
#include "ui/timeline/MessageBubbleDelegate.h"
#include "ui/timeline/TimelineWindow.h"

#include <QDate>
#include <QListView>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

class BubbleImageCache;
class QScrollBar;
class CalendarViewModel;
class ContentViewModel;
class NotePictures;
class TimelineKeyboard;
class TimelineListModel;
class TimelineScreenHold;
class TimelineSelection;
class TimelineTextSelection;

// The note timeline of the category screen: day sections of bubbles, oldest at
// the top and the newest note at the bottom, where the view rests. Rows are
// painted by MessageBubbleDelegate; a click is hit-tested against the row's
// layout (check circle, image cell, link card, bubble text, selection mark) and
// becomes one view-model call. Bubble text is selectable with the mouse and
// copied with Ctrl+C, while a right click still reaches the row's menu.
//
// Which notes are loaded, their heights and the reader's place belong to the
// TimelineWindow, which also answers the scroll requests: to every note that
// becomes the newest one, to the note of a scroll request (outlined for a
// moment) and to the oldest note of the day picked in the calendar. The view
// handles input and reports pixels to it.
//
// The selection marks show the screen's TimelineSelection, and a click on a
// mark toggles its note there. The row actions attach through
// contextMenuRequested / commentContextMenuRequested and scrollToNote().
class ChattingMessageView : public PointerTrackingView<QListView>, private TimelineWindow::Rows
{
    Q_OBJECT

public:
    // `images`: the decoded pictures shared with the other screens that show
    // notes; without it the view keeps its own.
    ChattingMessageView(ContentViewModel &content, NotePictures &pictures, CalendarViewModel &calendar,
                        TimelineSelection &selection, QWidget *parent = nullptr);
    ChattingMessageView(ContentViewModel &content, NotePictures &pictures, CalendarViewModel &calendar,
                        TimelineSelection &selection, BubbleImageCache &images, QWidget *parent = nullptr);
    ~ChattingMessageView() override;

    TimelineListModel &timelineModel() const { return *m_model; }
    const TimelineWindow &timelineWindow() const { return *m_window; }
    // The scroll bar beside the list spans the whole timeline, estimated where
    // notes were not laid out yet; the list's own scroll bar, hidden, moves over
    // the window of rows it holds.
    QScrollBar *timelineScrollBar() const { return m_timelineBar; }
    // Asks the window for a layout at the event loop's next turn: Qt asks
    // from inside its questions about the rows (indexAt, visualRect, a
    // paint), which must not lay the rows out under the one asking.
    void doItemsLayout() override;
    // Lays the rows out at once, where a host must not wait for the event
    // loop's turn (a list switch that reaches the screen in one frame).
    void layOutNow() { m_window->layOut(); }
    // Whether notes are still waiting to be laid out ahead or at the new width.
    bool isPreparing() const { return m_window->isPreparing(); }
    MessageBubbleDelegate &bubbleDelegate() const { return *m_delegate; }

    // The host's scroll request (a picked search result): set it to a note id;
    // the view outlines that note, scrolls to it and sets the request back to none.
    std::optional<QUuid> scrollToNoteId() const { return m_window->scrollToNoteId(); }
    void setScrollToNoteId(const std::optional<QUuid> &id) { m_window->setScrollToNoteId(id); }
    std::optional<QUuid> highlightedNoteId() const { return m_window->highlightedNoteId(); }
    bool shouldHighlightOnScroll() const { return m_window->shouldHighlightOnScroll(); }

    // Scrolls the note to the centre at once (loading older notes when needed);
    // false when the note is not in the list.
    bool scrollToNote(const QUuid &id) { return m_window->scrollToNote(id); }
    // The note row under a point of the viewport; null when there is none.
    QUuid noteAt(const QPoint &viewportPos) const;

    // The selected stretch of bubble text; empty when none.
    QString selectedText() const;
    void clearTextSelection();

    // The image viewer window while one is open.
    FullImageViewer *imageViewer() const { return m_viewer; }
    void openImageViewer(const QUuid &noteId, int index);

    // What lies under a point of the viewport.
    struct Hit : MessageBubbleLayout::Part {
        int row = -1;
        QUuid noteId;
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
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    // TimelineWindow::Rows
    QSize viewportSize() const override { return viewport()->size(); }
    QRect rowRect(int row) const override;
    int rowAt(int y) const override;
    int layOutRows() override;
    void takePendingLayout() override { executeDelayedItemsLayout(); }
    bool isShowing() const override { return isVisible(); }
    void scrollRows(const TimelineWindow::Scroll &scroll) override;
    void showTimelineBar(const TimelineWindow::Scroll &scroll) override;
    bool isTimelineThumbHeld() const override;
    void holdScreen() override;
    void releaseScreen() override;

    void placeTimelineBar();

    const MessageBubbleLayout *layoutOfNote(const QUuid &id) const;
    void repaintNote(const QUuid &id);
    void updateCursor(const QPoint &viewportPos);
    void toggleCheck(const QUuid &noteId, int lineIndex);
    void openLink(const QUuid &noteId);
    void openWebAddress(const QUrl &url);
    QString anchorAt(const Hit &hit) const;
    void openRowMenuFromKeyboard();

    ContentViewModel &m_content;
    NotePictures &m_pictures;
    TimelineSelection &m_selection;
    TimelineListModel *m_model;
    BubbleImageCache *m_images;
    MessageBubbleDelegate *m_delegate;
    QScrollBar *m_timelineBar;
    std::unique_ptr<TimelineScreenHold> m_screenHold;
    TimelineWindow *m_window = nullptr;
    std::unique_ptr<TimelineKeyboard> m_keyboard;
    TimelineTextSelection *m_textSelection = nullptr;
    // The list's bar is moving to the window's numbers: its own signal, which
    // also scrolls the viewport, must not come back to the window as the
    // reader's scroll. (A signal blocker would leave the viewport unscrolled.)
    bool m_applyingScroll = false;

    // The platform may send the Menu key as a context menu event before the
    // key itself: the menu opens once.
    bool m_menuOpenedByKeyboardEvent = false;
    QPointer<FullImageViewer> m_viewer;
};
