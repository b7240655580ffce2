#include "ui/timeline/ChattingMessageView.h"

#include "notes/CalendarViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"
#include "ui/timeline/BubbleImageCache.h"
#include "ui/timeline/FullImageViewer.h"
#include "ui/timeline/TimelineKeyboard.h"
#include "ui/timeline/TimelineListModel.h"
#include "ui/timeline/TimelineScreenHold.h"
#include "ui/timeline/TimelineScrollBar.h"
#include "ui/timeline/TimelineSelection.h"
#include "ui/timeline/TimelineTextSelection.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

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

void ChattingMessageView::openImageViewer(const QUuid &noteId, int index)
{
    if (m_viewer)
        m_viewer->close();
    const Note *note = m_content.note(noteId);
    if (!note)
        return;
    const int count = int(m_pictures.noteImages(*note).size());
    NotePictures *pictures = &m_pictures;
    // The viewer pages through the pictures the note had when it opened.
    auto *viewer = new FullImageViewer(
        count, index, [pictures, note = *note](int i) { return pictures->loadFullNoteImage(note, i); }, {}, window());
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    m_viewer = viewer;
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

ChattingMessageView::Hit ChattingMessageView::hitTest(const QPoint &viewportPos) const
{
    Hit hit;
    const QModelIndex index = indexAt(viewportPos);
    if (!index.isValid())
        return hit;
    hit.row = index.row();
    const QRect rect = visualRect(index);
    hit.local = QPointF(viewportPos - rect.topLeft());
    if (m_model->rowKind(index.row()) == TimelineListModel::RowKind::dayHeader) {
        hit.kind = Hit::Kind::dayHeader;
        return hit;
    }
    const MessageBubbleLayout *l = m_delegate->layout(index);
    if (!l)
        return hit;
    hit.noteId = l->noteId;
    static_cast<MessageBubbleLayout::Part &>(hit) = l->partAt(hit.local);
    return hit;
}

void ChattingMessageView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (index.isValid()) {
        // The row pressed becomes the keyboard's without being scrolled into
        // view: the text under the pointer (a menu opening on it, a selection
        // starting in it) stays where the reader sees it.
        const bool scrolls = hasAutoScroll();
        setAutoScroll(false);
        setCurrentIndex(index);
        setAutoScroll(scrolls);
    }
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const Hit hit = hitTest(pos);
    if (hit.kind != Hit::Kind::text)
        clearTextSelection();
    switch (hit.kind) {
    case Hit::Kind::selectionMark:
        m_selection.toggle(hit.noteId);
        break;
    case Hit::Kind::checkCircle:
        toggleCheck(hit.noteId, hit.index);
        break;
    case Hit::Kind::imageCell:
        openImageViewer(hit.noteId, hit.index);
        break;
    case Hit::Kind::linkCard:
        openLink(hit.noteId);
        break;
    case Hit::Kind::text:
        m_textSelection->press(*m_delegate->layout(index), hit.index, hit.local, pos);
        break;
    default:
        break;
    }
    event->accept();
}

void ChattingMessageView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_textSelection->isSelecting() && (event->buttons() & Qt::LeftButton)) {
        const int row = m_model->rowOfNote(m_textSelection->range().noteId);
        if (row >= 0)
            m_textSelection->drag(QPointF(pos - visualRect(m_model->index(row)).topLeft()), pos);
        event->accept();
        return;
    }
    updateCursor(pos);
    event->accept();
}

void ChattingMessageView::mouseReleaseEvent(QMouseEvent *event)
{
    const QString anchor = m_textSelection->release();
    if (event->button() == Qt::LeftButton && !anchor.isEmpty()) {
        const Hit hit = hitTest(event->position().toPoint());
        if (hit.kind == Hit::Kind::text && anchorAt(hit) == anchor) {
            clearTextSelection();
            openWebAddress(QUrl(anchor, QUrl::StrictMode));
        }
    }
    event->accept();
}

void ChattingMessageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const Hit hit = hitTest(event->position().toPoint());
    if (event->button() == Qt::LeftButton && hit.kind == Hit::Kind::text) {
        m_textSelection->selectWord(*m_delegate->layout(m_model->index(hit.row)), hit.index, hit.local);
        event->accept();
        return;
    }
    mousePressEvent(event);
}

void ChattingMessageView::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        openRowMenuFromKeyboard();
        m_menuOpenedByKeyboardEvent = true;
        event->accept();
        return;
    }
    // The row's own menu, never a text menu: the text selection stays for Copy.
    const Hit hit = hitTest(event->pos());
    if (hit.kind == Hit::Kind::comment) {
        emit commentContextMenuRequested(hit.noteId, hit.commentId, event->globalPos());
        event->accept();
        return;
    }
    if (hit.kind != Hit::Kind::none && hit.kind != Hit::Kind::dayHeader && hit.kind != Hit::Kind::selectionMark) {
        emit contextMenuRequested(hit.noteId, event->globalPos());
        event->accept();
        return;
    }
    event->ignore();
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

void ChattingMessageView::leaveEvent(QEvent *event)
{
    viewport()->unsetCursor();
    QListView::leaveEvent(event);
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

void ChattingMessageView::updateCursor(const QPoint &viewportPos)
{
    const Hit hit = hitTest(viewportPos);
    switch (hit.kind) {
    case Hit::Kind::checkCircle:
    case Hit::Kind::imageCell:
    case Hit::Kind::linkCard:
    case Hit::Kind::selectionMark:
        viewport()->setCursor(Qt::PointingHandCursor);
        break;
    case Hit::Kind::text:
        viewport()->setCursor(anchorAt(hit).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
        break;
    default:
        viewport()->unsetCursor();
        break;
    }
}

void ChattingMessageView::toggleCheck(const QUuid &noteId, int lineIndex)
{
    const Note *note = m_content.note(noteId);
    // Only a checklist note's circles toggle.
    if (!note || !note->isEvent())
        return;
    m_delegate->setFocusedCheck(noteId, lineIndex);
    m_content.toggleEventItem(lineIndex, noteId);
}

void ChattingMessageView::openLink(const QUuid &noteId)
{
    const Note *note = m_content.note(noteId);
    if (!note || !note->linkURL)
        return;
    openWebAddress(QUrl(*note->linkURL, QUrl::StrictMode));
}

void ChattingMessageView::openWebAddress(const QUrl &url)
{
    // Only web addresses go to the browser: a stored link or a reply's text
    // never starts another program or opens a local file.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return;
    QDesktopServices::openUrl(url);
}

QString ChattingMessageView::anchorAt(const Hit &hit) const
{
    const MessageBubbleLayout *l = hit.row >= 0 ? m_delegate->layout(m_model->index(hit.row)) : nullptr;
    return l ? TimelineTextSelection::anchorAt(*l, hit.index, hit.local) : QString();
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
