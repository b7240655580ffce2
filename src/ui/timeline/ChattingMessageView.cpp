#include "ui/timeline/ChattingMessageView.h"

#include "notes/CalendarViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"
#include "ui/timeline/BubbleImageCache.h"
#include "ui/timeline/TimelineKeyboard.h"
#include "ui/timeline/TimelineListModel.h"
#include "ui/timeline/TimelineScreenHold.h"
#include "ui/timeline/TimelineScrollBar.h"
#include "ui/timeline/TimelineSelection.h"
#include "ui/timeline/TimelineTextSelection.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <limits>
#include <utility>

namespace {

const QString timelineName = QStringLiteral("Timeline");
const QString timelineBarName = QStringLiteral("Timeline scroll bar");

// The widget whose background shows behind the view: the first one up from it
// that fills its own, or its window.
const QWidget *groundWidget(const QWidget *view)
{
    const QWidget *widget = view;
    while (!widget->isWindow() && !widget->autoFillBackground())
        widget = widget->parentWidget();
    return widget;
}

// The height of the rows a region covers, each row once.
int paintedHeight(const QRegion &region)
{
    int height = 0;
    int bottom = std::numeric_limits<int>::min();
    for (const QRect &rect : region) {
        height += std::max(0, rect.bottom() - std::max(rect.top() - 1, bottom));
        bottom = std::max(bottom, rect.bottom());
    }
    return height;
}

} // namespace

ChattingMessageView::ChattingMessageView(ContentViewModel &content, NotePictures &pictures, CalendarViewModel &calendar,
                                         TimelineSelection &selection, QWidget *parent)
    : ChattingMessageView(content, pictures, calendar, selection, *new BubbleImageCache(pictures, 96ll * 1024 * 1024),
                          parent)
{
    m_images->setParent(this);
}

ChattingMessageView::ChattingMessageView(ContentViewModel &content, NotePictures &pictures, CalendarViewModel &calendar,
                                         TimelineSelection &selection, BubbleImageCache &images, QWidget *parent)
    : PointerTrackingView<QListView>(parent)
    , m_content(content)
    , m_pictures(pictures)
    , m_selection(selection)
    , m_model(new TimelineListModel(content, pictures, selection, calendar.zone(), this))
    , m_images(&images)
    , m_delegate(new MessageBubbleDelegate(*m_images, this))
    , m_timelineBar(new TimelineScrollBar(Qt::Vertical, this))
    , m_screenHold(std::make_unique<TimelineScreenHold>(*this, *m_model, *m_delegate))
{
    setObjectName(QStringLiteral("chattingMessageView"));
    setAccessibleName(timelineName);
    // Before the model: changing the mode keeps the top row in place, which lays
    // out every row the model holds.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QListView::setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    // Row heights depend on the width: a resize lays the rows out again.
    setWordWrap(true);
    setResizeMode(QListView::Adjust);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(TimelineWindow::lineStep);
    m_timelineBar->setObjectName(QStringLiteral("timelineScrollBar"));
    m_timelineBar->setAccessibleName(timelineBarName);
    m_timelineBar->hide();
    // The viewport paints the ground that would show through it itself: so a
    // scroll moves the pixels on screen and paints only the strip it brings
    // in, where a viewport showing its parent through it was painted whole at
    // every step.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

    m_window = new TimelineWindow(content, pictures, *m_model, *m_delegate, *this, this);
    m_keyboard = std::make_unique<TimelineKeyboard>(*this, content, *m_model, *m_delegate, *m_window);
    m_textSelection = new TimelineTextSelection(
        *m_delegate, [this](const QUuid &id) { return layoutOfNote(id); }, this);
    connect(m_window, &TimelineWindow::scrollToNoteIdChanged, this, &ChattingMessageView::scrollToNoteIdChanged);
    // The window keeps the outlined note; the delegate paints it.
    connect(m_window, &TimelineWindow::highlightedNoteIdChanged, m_delegate,
            &MessageBubbleDelegate::setHighlightedNoteId);
    connect(m_window, &TimelineWindow::highlightedNoteIdChanged, this, &ChattingMessageView::highlightedNoteIdChanged);
    connect(m_window, &TimelineWindow::noteRepaintNeeded, this, &ChattingMessageView::repaintNote);
    connect(m_textSelection, &TimelineTextSelection::noteChanged, this, &ChattingMessageView::repaintNote);
    connect(m_window, &TimelineWindow::noteTextsGone, m_textSelection, &TimelineTextSelection::forget);
    connect(m_window, &TimelineWindow::rowsStartedAfresh, m_textSelection, &TimelineTextSelection::clear);
    // What the reader does reaches the window as a request.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_window, [this](int value) {
        if (!m_applyingScroll)
            m_window->requestRowScroll(value);
    });
    connect(m_timelineBar, &QScrollBar::valueChanged, m_window, &TimelineWindow::requestTimelinePosition);
    connect(m_timelineBar, &QScrollBar::sliderReleased, m_window, &TimelineWindow::timelineThumbReleased);
    connect(&calendar, &CalendarViewModel::selectedDateChanged, m_window, [this, &calendar] {
        if (const std::optional<QDate> day = calendar.selectedDate())
            m_window->requestDay(*day);
    });
    connect(m_images, &BubbleImageCache::imageReady, this, &ChattingMessageView::repaintNote);
    connect(m_images, &BubbleImageCache::imageUndecodable, m_window, &TimelineWindow::relayoutNote);
    // The marks take room beside every bubble: the rows are laid out again.
    connect(&m_selection, &TimelineSelection::selectionModeChanged, m_window, &TimelineWindow::layOutSoon);
}

ChattingMessageView::~ChattingMessageView()
{
    if (m_viewer)
        m_viewer->close();
}

QUuid ChattingMessageView::noteAt(const QPoint &viewportPos) const
{
    const QModelIndex index = indexAt(viewportPos);
    return index.isValid() ? m_model->noteIdAt(index.row()) : QUuid();
}

QString ChattingMessageView::selectedText() const
{
    return m_textSelection->selectedText();
}

void ChattingMessageView::clearTextSelection()
{
    m_textSelection->clear();
}

const MessageBubbleLayout *ChattingMessageView::layoutOfNote(const QUuid &id) const
{
    const int row = m_model->rowOfNote(id);
    return row >= 0 ? m_delegate->layout(m_model->index(row)) : nullptr;
}

void ChattingMessageView::keyPressEvent(QKeyEvent *event)
{
    const bool menuKey = (event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier)
        || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey) {
        if (!std::exchange(m_menuOpenedByKeyboardEvent, false) || event->key() != Qt::Key_Menu)
            openRowMenuFromKeyboard();
        event->accept();
        return;
    }
    m_menuOpenedByKeyboardEvent = false;
    const bool control = event->modifiers() == Qt::ControlModifier;
    if (event->modifiers() == Qt::NoModifier || control) {
        switch (event->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (control)
                break;
            m_keyboard->pageBy(event->key() == Qt::Key_PageUp ? -1 : 1);
            event->accept();
            return;
        case Qt::Key_Home:
        case Qt::Key_End:
            m_keyboard->goToEnd(event->key() == Qt::Key_Home ? TimelineWindow::Edge::top : TimelineWindow::Edge::bottom);
            event->accept();
            return;
        default:
            break;
        }
    }
    if (event->matches(QKeySequence::Copy)) {
        const QString text = selectedText();
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        const QUuid current = m_model->noteIdAt(currentIndex().row());
        if (m_selection.isSelectionMode()) {
            if (!current.isNull())
                m_selection.toggle(current);
        } else if (!m_delegate->focusedCheckNote().isNull())
            toggleCheck(m_delegate->focusedCheckNote(), m_delegate->focusedCheckLine());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left) {
        m_keyboard->moveCheckFocus(event->key() == Qt::Key_Right ? 1 : -1);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && !m_textSelection->isEmpty()) {
        clearTextSelection();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ChattingMessageView::showEvent(QShowEvent *event)
{
    // Room for the scroll bar before the first layout, so that the rows are
    // not laid out twice when it appears.
    if (!m_timelineBar->isVisibleTo(this) && m_window->heights().totalHeight() > height()) {
        m_timelineBar->show();
        placeTimelineBar();
    }
    QListView::showEvent(event);
    m_window->viewShown();
}

// Called for the viewport's resizes as well as the view's own.
void ChattingMessageView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    m_window->viewResized();
    placeTimelineBar();
}

void ChattingMessageView::paintEvent(QPaintEvent *event)
{
    // A paint forced before the event loop's turn (a repaint) shows the rows
    // laid out.
    m_window->layOutIfPending();
    {
        QPainter painter(viewport());
        const QWidget *under = groundWidget(this);
        painter.setBrushOrigin(viewport()->mapFrom(under, QPoint(0, 0)));
        for (const QRect &rect : event->region())
            painter.fillRect(rect, under->palette().brush(under->backgroundRole()));
    }
    // The list paints every row across the bounding rectangle of what is to be
    // painted: for the strip a scroll brings in and a row further down (its
    // picture decoded), every row between them. Apart, each part paints only
    // the rows it crosses, clipped to it.
    const QRegion region = event->region();
    if (region.rectCount() < 2 || 2 * region.boundingRect().height() < 3 * paintedHeight(region)) {
        QListView::paintEvent(event);
        return;
    }
    for (const QRect &part : region) {
        m_delegate->setPaintClip(part);
        QPaintEvent partEvent(part);
        QListView::paintEvent(&partEvent);
    }
    m_delegate->setPaintClip({});
}

void ChattingMessageView::doItemsLayout()
{
    // Setting the view up lays it out before the window exists.
    if (!m_window) {
        QListView::doItemsLayout();
        return;
    }
    m_window->layOutSoon();
}

void ChattingMessageView::updateGeometries()
{
    // The list sets its bar to its own idea of the range as it lays the rows
    // out; the window's numbers stand.
    m_applyingScroll = true;
    QListView::updateGeometries();
    m_applyingScroll = false;
    if (m_window)
        scrollRows(m_window->rowScroll());
}

void ChattingMessageView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    // Keyboard focus lands on the first check line of a checklist row; setting
    // the model up makes a row current before the keyboard's ways exist.
    if (m_keyboard)
        m_keyboard->focusFirstCheck(current);
    viewport()->update();
}

void ChattingMessageView::repaintNote(const QUuid &id)
{
    const int row = m_model->rowOfNote(id);
    if (row >= 0)
        viewport()->update(visualRect(m_model->index(row)));
}

void ChattingMessageView::openRowMenuFromKeyboard()
{
    if (const std::optional<TimelineKeyboard::MenuPlace> place = m_keyboard->rowMenuPlace())
        emit contextMenuRequested(place->noteId, place->globalPos);
}

QModelIndex ChattingMessageView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Up and down go from note to note; day labels take no keyboard stop.
    int step = 0;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        step = -1;
        break;
    case MoveDown:
    case MoveNext:
        step = 1;
        break;
    default:
        return QListView::moveCursor(cursorAction, modifiers);
    }
    return m_keyboard->noteBeside(step);
}

QRect ChattingMessageView::rowRect(int row) const
{
    return visualRect(m_model->index(row));
}

int ChattingMessageView::rowAt(int y) const
{
    const QModelIndex index = indexAt(QPoint(viewport()->width() / 2, y));
    return index.isValid() ? index.row() : -1;
}

int ChattingMessageView::layOutRows()
{
    QListView::doItemsLayout();
    return contentsSize().height();
}

void ChattingMessageView::scrollRows(const TimelineWindow::Scroll &scroll)
{
    QScrollBar *bar = verticalScrollBar();
    m_applyingScroll = true;
    bar->setRange(0, scroll.maximum);
    bar->setPageStep(scroll.pageStep);
    bar->setSingleStep(scroll.singleStep);
    bar->setValue(scroll.value);
    m_applyingScroll = false;
}

void ChattingMessageView::showTimelineBar(const TimelineWindow::Scroll &scroll)
{
    {
        const QSignalBlocker blocker(m_timelineBar);
        m_timelineBar->setRange(0, scroll.maximum);
        m_timelineBar->setPageStep(scroll.pageStep);
        m_timelineBar->setSingleStep(scroll.singleStep);
        m_timelineBar->setValue(scroll.value);
    }
    const bool needed = scroll.maximum > 0;
    if (needed != m_timelineBar->isVisibleTo(this)) {
        m_timelineBar->setVisible(needed);
        placeTimelineBar();
    }
}

bool ChattingMessageView::isTimelineThumbHeld() const
{
    return m_timelineBar->isSliderDown();
}

void ChattingMessageView::holdScreen()
{
    m_screenHold->hold();
}

void ChattingMessageView::releaseScreen()
{
    m_screenHold->release();
}

void ChattingMessageView::placeTimelineBar()
{
    const int width = m_timelineBar->isVisibleTo(this) ? m_timelineBar->sizeHint().width() : 0;
    if (viewportMargins().right() != width) {
        setViewportMargins(0, 0, width, 0);
        m_window->layOutSoon();
    }
    const QRect area = contentsRect();
    m_timelineBar->setGeometry(area.right() + 1 - width, area.top(), width, area.height());
}
