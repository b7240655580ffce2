#include "ui/timeline/ChattingMessageView.h"

#include "notes/CalendarViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"
#include "ui/timeline/BubbleImageCache.h"
#include "ui/timeline/FullImageViewer.h"
#include "ui/timeline/TimelineListModel.h"
#include "ui/timeline/TimelineSelection.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QUrl>

#include <limits>
#include <utility>

namespace {

const QString timelineName = QStringLiteral("Timeline");
const QString timelineBarName = QStringLiteral("Timeline scroll bar");

std::optional<QUuid> newestNoteId(const ContentViewModel &content)
{
    const QList<Note> &notes = content.filteredNotes();
    if (notes.isEmpty())
        return std::nullopt;
    return notes.first().id;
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
    : QListView(parent)
    , m_content(content)
    , m_pictures(pictures)
    , m_calendar(calendar)
    , m_selection(selection)
    , m_model(new TimelineListModel(content, pictures, selection, this))
    , m_images(&images)
    , m_delegate(new MessageBubbleDelegate(*m_images, this))
    , m_map(content, pictures)
    , m_timelineBar(new QScrollBar(Qt::Vertical, this))
{
    setObjectName(QStringLiteral("chattingMessageView"));
    setAccessibleName(timelineName);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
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
    verticalScrollBar()->setSingleStep(24);
    m_timelineBar->setObjectName(QStringLiteral("timelineScrollBar"));
    m_timelineBar->setAccessibleName(timelineBarName);
    m_timelineBar->hide();
    m_map.setTimeZone(m_model->timeZone());
    m_map.rebuild();
    m_delegate->setHeightEstimate([this](const Note &note) { return m_map.estimatedHeight(note); });
    viewport()->setAutoFillBackground(false);

    m_newestNoteId = newestNoteId(m_content);

    m_prepare.setInterval(0);
    connect(&m_prepare, &QTimer::timeout, this, &ChattingMessageView::prepareSlice);
    m_relayout.setSingleShot(true);
    m_relayout.setInterval(0);
    connect(&m_relayout, &QTimer::timeout, this, &ChattingMessageView::relayoutKeepingPlace);
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, &m_prepare, qOverload<>(&QTimer::start));
    connect(m_model, &QAbstractItemModel::modelReset, &m_prepare, qOverload<>(&QTimer::start));

    connect(&m_content, &ContentViewModel::filteredNotesChanged, this, &ChattingMessageView::watchNewestNote);
    connect(&m_content, &ContentViewModel::filteredNoteInserted, this, [this](int index) {
        m_map.noteInserted(index);
        syncTimelineBar();
    });
    connect(&m_content, &ContentViewModel::filteredNoteChanged, this, [this](const QUuid &id) {
        m_map.noteChanged(id);
        syncTimelineBar();
    });
    connect(&m_content, &ContentViewModel::filteredNotesRemoved, this, [this](const QList<QUuid> &ids) {
        m_map.notesRemoved(ids);
        syncTimelineBar();
    });
    connect(&m_content, &ContentViewModel::filteredNotesReset, this, [this] {
        m_map.rebuild();
        syncTimelineBar();
    });
    connect(m_model, &TimelineListModel::timeZoneChanged, this, [this] {
        m_map.setTimeZone(m_model->timeZone());
        syncTimelineBar();
    });
    connect(&m_content, &ContentViewModel::filteredNotesAppended, this, [this](int count) {
        m_map.notesAppended(count);
        syncTimelineBar();
    });
    // Offsets into the old text mean nothing in the new one.
    connect(&m_content, &ContentViewModel::filteredNoteChanged, this,
            [this](const QUuid &id) { forgetTextSelectionOf({id}); });
    connect(&m_content, &ContentViewModel::filteredNotesRemoved, this, &ChattingMessageView::forgetTextSelectionOf);
    // Older notes that arrive after the window showed are paged in as a scroll would.
    connect(&m_content, &ContentViewModel::filteredNotesAppended, this, &ChattingMessageView::loadPagesIfNeeded);
    connect(&m_calendar, &CalendarViewModel::selectedDateChanged, this, &ChattingMessageView::watchCalendarDay);
    connect(m_images, &BubbleImageCache::imageReady, this, &ChattingMessageView::repaintNote);
    connect(m_images, &BubbleImageCache::imageUndecodable, this, &ChattingMessageView::relayoutNote);
    connect(&m_pictures, &NotePictures::noteImagesChanged, this, &ChattingMessageView::relayoutNote);
    // The marks take room beside every bubble: the rows are laid out again.
    connect(&m_selection, &TimelineSelection::selectionModeChanged, this,
            &ChattingMessageView::scheduleDelayedItemsLayout);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        clearTextSelection();
        // Rows grouped again (a new time zone) still hold the reader's note;
        // another list (a category switch) starts at its newest note.
        if (m_model->rowOfNote(m_place.noteId()) < 0 && !m_model->hasNewerNotes())
            m_place.restAtBottom();
    });

    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        rememberPlace();
        loadPagesIfNeeded();
    });
    // A new range (rows laid out again, a new height) moves the content under
    // the scroll value: the place is found again, the bottom included.
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (!m_restoring)
            restorePlace();
    });
    connect(bar, &QScrollBar::valueChanged, this, &ChattingMessageView::syncTimelineBar);
    connect(bar, &QScrollBar::rangeChanged, this, &ChattingMessageView::syncTimelineBar);
    connect(m_timelineBar, &QScrollBar::valueChanged, this, &ChattingMessageView::followTimelineBar);
    connect(m_timelineBar, &QScrollBar::sliderReleased, this, &ChattingMessageView::syncTimelineBar);
}

ChattingMessageView::~ChattingMessageView()
{
    if (m_viewer)
        m_viewer->close();
}

void ChattingMessageView::setScrollToNoteId(const std::optional<QUuid> &id)
{
    if (id == m_scrollToNoteId)
        return;
    m_scrollToNoteId = id;
    emit scrollToNoteIdChanged(id);
    if (id)
        startScrollRequest(*id);
}

bool ChattingMessageView::scrollToNote(const QUuid &id)
{
    const bool loaded = m_model->rowOfNote(id) >= 0;
    m_loadingOlder = true;
    if (!loaded && !m_model->ensureNoteLoaded(id)) {
        m_loadingOlder = false;
        return false;
    }
    const int row = m_model->rowOfNote(id);
    if (row < 0) {
        m_loadingOlder = false;
        return false;
    }
    // The note's centre at the viewport's centre: the place is set first, so
    // that the one layout a far note needs lays out the screen around it and
    // lands there; a note already in place moves nothing and paints nothing.
    const MessageBubbleLayout *l = m_delegate->layout(m_model->index(row));
    const int height = viewport()->height();
    m_place.holdAt(id, height / 2 - (l ? l->height : 0) / 2, height);
    if (!loaded) {
        layOutOnlyScreen();
        doItemsLayout();
    } else {
        restorePlace();
    }
    m_loadingOlder = false;
    // Near an end the list cannot centre the note; the place is what shows.
    rememberPlace();
    loadPagesIfNeeded();
    return true;
}

QUuid ChattingMessageView::noteAt(const QPoint &viewportPos) const
{
    const QModelIndex index = indexAt(viewportPos);
    return index.isValid() ? m_model->noteIdAt(index.row()) : QUuid();
}

QString ChattingMessageView::selectedText() const
{
    const MessageBubbleDelegate::TextSelection &s = m_delegate->textSelection();
    if (s.isEmpty())
        return {};
    const int row = m_model->rowOfNote(s.noteId);
    const MessageBubbleLayout *l = row >= 0 ? m_delegate->layout(m_model->index(row)) : nullptr;
    if (!l || s.block < 0 || s.block >= l->texts.size())
        return {};
    QTextCursor cursor(l->texts.at(s.block).document.get());
    cursor.setPosition(s.anchor);
    cursor.setPosition(s.position, QTextCursor::KeepAnchor);
    return cursor.selection().toPlainText();
}

void ChattingMessageView::clearTextSelection()
{
    const QUuid was = m_delegate->textSelection().noteId;
    m_delegate->setTextSelection({});
    m_selectingText = false;
    if (!was.isNull())
        repaintNote(was);
}

void ChattingMessageView::openImageViewer(const QUuid &noteId, int index)
{
    if (m_viewer)
        m_viewer->close();
    const int count = int(m_pictures.noteImages(noteId).size());
    NotePictures *pictures = &m_pictures;
    auto *viewer = new FullImageViewer(
        count, index, [pictures, noteId](int i) { return pictures->loadFullNoteImage(noteId, i); }, {}, window());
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
    const QPointF p = hit.local;
    if (l->selectionMarkRect && l->selectionMarkRect->contains(p)) {
        hit.kind = Hit::Kind::selectionMark;
        return hit;
    }
    for (const auto &check : l->checks) {
        if (check.rect.contains(p)) {
            hit.kind = Hit::Kind::checkCircle;
            hit.index = check.lineIndex;
            return hit;
        }
    }
    for (const auto &cell : l->images) {
        if (cell.rect.contains(p)) {
            hit.kind = Hit::Kind::imageCell;
            hit.index = cell.index;
            return hit;
        }
    }
    if (l->link && l->link->textColumnRect.contains(p)) {
        hit.kind = Hit::Kind::linkCard;
        return hit;
    }
    for (int i = 0; i < l->texts.size(); ++i) {
        if (l->texts.at(i).rect.contains(p)) {
            hit.kind = Hit::Kind::text;
            hit.index = i;
            return hit;
        }
    }
    for (int i = 0; i < l->files.size(); ++i) {
        if (l->files.at(i).rect.contains(p)) {
            hit.kind = Hit::Kind::fileRow;
            hit.index = i;
            return hit;
        }
    }
    for (const auto &chip : l->comments) {
        if (chip.rect.contains(p)) {
            hit.kind = Hit::Kind::comment;
            hit.commentId = chip.commentId;
            return hit;
        }
    }
    if (l->bubbleRect.contains(p) || l->timeRect.contains(p))
        hit.kind = Hit::Kind::bubble;
    return hit;
}

int ChattingMessageView::textPosition(const Hit &hit) const
{
    const MessageBubbleLayout *l = m_delegate->layout(m_model->index(hit.row));
    if (!l || hit.index < 0 || hit.index >= l->texts.size())
        return 0;
    const auto &block = l->texts.at(hit.index);
    const int pos = block.document->documentLayout()->hitTest(hit.local - block.rect.topLeft(), Qt::FuzzyHit);
    return std::max(0, pos);
}

void ChattingMessageView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (index.isValid())
        setCurrentIndex(index);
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
    case Hit::Kind::text: {
        const int position = textPosition(hit);
        const QUuid was = m_delegate->textSelection().noteId;
        m_delegate->setTextSelection({hit.noteId, hit.index, position, position});
        m_selectingText = true;
        m_pressedAnchor = anchorAt(hit);
        m_pressPos = pos;
        if (!was.isNull() && was != hit.noteId)
            repaintNote(was);
        repaintNote(hit.noteId);
        break;
    }
    default:
        break;
    }
    event->accept();
}

void ChattingMessageView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (!m_pressedAnchor.isEmpty() && (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
        m_pressedAnchor.clear();
    if (m_selectingText && (event->buttons() & Qt::LeftButton) && m_pressedAnchor.isEmpty()) {
        MessageBubbleDelegate::TextSelection s = m_delegate->textSelection();
        const int row = m_model->rowOfNote(s.noteId);
        const MessageBubbleLayout *l = row >= 0 ? m_delegate->layout(m_model->index(row)) : nullptr;
        if (l && s.block >= 0 && s.block < l->texts.size()) {
            const auto &block = l->texts.at(s.block);
            const QPointF local = QPointF(pos - visualRect(m_model->index(row)).topLeft()) - block.rect.topLeft();
            // Past the block's ends the selection runs to the start or the end.
            int position;
            if (local.y() < 0)
                position = 0;
            else if (local.y() > block.rect.height())
                position = block.document->characterCount() - 1;
            else
                position = std::max(0, block.document->documentLayout()->hitTest(local, Qt::FuzzyHit));
            s.position = position;
            m_delegate->setTextSelection(s);
            repaintNote(s.noteId);
        }
        event->accept();
        return;
    }
    updateCursor(pos);
    event->accept();
}

void ChattingMessageView::mouseReleaseEvent(QMouseEvent *event)
{
    m_selectingText = false;
    const QString anchor = std::exchange(m_pressedAnchor, QString());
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
        const MessageBubbleLayout *l = m_delegate->layout(m_model->index(hit.row));
        QTextCursor cursor(l->texts.at(hit.index).document.get());
        cursor.setPosition(textPosition(hit));
        cursor.select(QTextCursor::WordUnderCursor);
        m_delegate->setTextSelection({hit.noteId, hit.index, cursor.anchor(), cursor.position()});
        repaintNote(hit.noteId);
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
            pageBy(event->key() == Qt::Key_PageUp ? -1 : 1);
            event->accept();
            return;
        case Qt::Key_Home:
        case Qt::Key_End:
            goToEnd(event->key() == Qt::Key_Home ? Edge::top : Edge::bottom);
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
        moveCheckFocus(event->key() == Qt::Key_Right ? 1 : -1);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && !m_delegate->textSelection().isEmpty()) {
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
    if (!m_timelineBar->isVisibleTo(this) && m_map.totalHeight() > height()) {
        m_timelineBar->show();
        placeTimelineBar();
    }
    QListView::showEvent(event);
    m_prepare.start();
    QTimer::singleShot(0, this, &ChattingMessageView::restorePlace);
}

void ChattingMessageView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    if (roles.size() == 1 && roles.first() == TimelineListModel::IsSelectedRole)
        return;
    // A changed note may be taller or shorter now: lay the rows out again only
    // when its height moved, else repaint it.
    bool heightChanged = topLeft.row() != bottomRight.row();
    if (!heightChanged) {
        const QStyleOptionViewItem option;
        heightChanged = m_delegate->sizeHint(option, topLeft).height() != visualRect(topLeft).height();
    }
    if (heightChanged)
        scheduleDelayedItemsLayout();
    else
        viewport()->update(visualRect(topLeft));
}

void ChattingMessageView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    // Keyboard focus lands on the first check line of a checklist row.
    const MessageBubbleLayout *l = current.isValid() ? m_delegate->layout(current) : nullptr;
    if (l && !l->checks.isEmpty() && m_delegate->focusedCheckNote() != l->noteId)
        m_delegate->setFocusedCheck(l->noteId, l->checks.first().lineIndex);
    else if (!l || l->checks.isEmpty())
        m_delegate->setFocusedCheck({}, -1);
    viewport()->update();
}

void ChattingMessageView::watchNewestNote()
{
    const std::optional<QUuid> newest = newestNoteId(m_content);
    if (newest == m_newestNoteId)
        return;
    m_newestNoteId = newest;
    if (!newest)
        return;
    m_shouldHighlightOnScroll = false;
    setScrollToNoteId(newest);
}

void ChattingMessageView::startScrollRequest(const QUuid &id)
{
    const bool highlight = m_shouldHighlightOnScroll;
    if (highlight)
        setHighlightedNoteId(id);
    // Coarse timers may fire 5% early; the outline lasts its full time.
    // One scroll: the place it sets holds the note through every later
    // relayout, so no second scroll is needed once rows settle.
    QTimer::singleShot(scrollDelay, Qt::PreciseTimer, this, [this, id] {
        scrollToNote(id);
        setScrollToNoteId(std::nullopt);
        m_shouldHighlightOnScroll = true;
    });
    if (highlight)
        QTimer::singleShot(highlightDuration, Qt::PreciseTimer, this, [this] { setHighlightedNoteId(std::nullopt); });
}

void ChattingMessageView::watchCalendarDay()
{
    const std::optional<QDate> date = m_calendar.selectedDate();
    if (!date)
        return;
    // The first section (newest first) of that day; its last note is the day's
    // oldest, the first one under its label.
    const QList<Note> &notes = m_content.filteredNotes();
    int i = 0;
    while (i < notes.size() && m_model->dayOf(notes.at(i).timestamp) != *date)
        ++i;
    if (i == notes.size())
        return;
    while (i + 1 < notes.size() && m_model->dayOf(notes.at(i + 1).timestamp) == *date)
        ++i;
    const QUuid oldest = notes.at(i).id;
    QTimer::singleShot(0, this, [this, oldest] { scrollToNote(oldest); });
}

void ChattingMessageView::setHighlightedNoteId(const std::optional<QUuid> &id)
{
    if (id == m_highlightedNoteId)
        return;
    const std::optional<QUuid> was = m_highlightedNoteId;
    m_highlightedNoteId = id;
    m_delegate->setHighlightedNoteId(id);
    if (was)
        repaintNote(*was);
    if (id)
        repaintNote(*id);
    emit highlightedNoteIdChanged(id);
}

int ChattingMessageView::runway() const
{
    return runwayScreens * viewport()->height();
}

void ChattingMessageView::loadPagesIfNeeded()
{
    if (m_loadingOlder)
        return;
    const QScrollBar *bar = verticalScrollBar();
    const bool nearTop = bar->value() <= runway() && m_model->hasOlderNotes();
    const bool nearBottom = bar->value() >= bar->maximum() - runway() && m_model->hasNewerNotes();
    if (nearTop)
        QTimer::singleShot(0, this, &ChattingMessageView::loadOlderPage);
    else if (nearBottom)
        QTimer::singleShot(0, this, &ChattingMessageView::loadNewerPage);
}

void ChattingMessageView::loadOlderPage()
{
    if (m_loadingOlder || !m_model->hasOlderNotes() || verticalScrollBar()->value() > runway())
        return;
    // Older notes go above the first row and the newest go out at the bottom;
    // the notes on screen stay where they are.
    m_loadingOlder = true;
    refineMapFromWindow();
    rememberPlace();
    m_model->loadOlderNotes(page);
    if (m_model->loadedNoteCount() > windowNotes)
        m_model->dropNewestNotes(m_model->loadedNoteCount() - windowNotes);
    layOutOnlyScreen();
    doItemsLayout();
    m_loadingOlder = false;
}

void ChattingMessageView::loadNewerPage()
{
    QScrollBar *bar = verticalScrollBar();
    if (m_loadingOlder || !m_model->hasNewerNotes() || bar->value() < bar->maximum() - runway())
        return;
    // Newer notes go below the last row and the oldest go out at the top; the
    // notes on screen stay where they are.
    m_loadingOlder = true;
    refineMapFromWindow();
    rememberPlace();
    m_model->loadNewerNotes(page);
    if (m_model->loadedNoteCount() > windowNotes)
        m_model->dropOldestNotes(m_model->loadedNoteCount() - windowNotes);
    layOutOnlyScreen();
    doItemsLayout();
    m_loadingOlder = false;
}

void ChattingMessageView::prepareSlice()
{
    // A hidden view has no width to lay out at; showing it starts again.
    if (!isVisible()) {
        m_prepare.stop();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    if (!m_delegate->estimatedNotes().isEmpty()) {
        if (!m_delegate->layOutEstimated(*m_model, clock, sliceMs))
            return;
        // Every row has its true height again.
        relayoutKeepingPlace();
        return;
    }
    const QList<Note> &notes = m_content.filteredNotes();
    const int first = m_model->firstLoadedIndex();
    const int end = first + m_model->loadedNoteCount();
    // Older notes first: scrolling up is the common way through a timeline.
    for (int i = end; i < std::min(int(notes.size()), end + prepareAhead); ++i) {
        if (clock.elapsed() >= sliceMs)
            return;
        m_delegate->layoutFor(*m_model, notes.at(i));
    }
    for (int i = first - 1; i >= std::max(0, first - prepareAhead); --i) {
        if (clock.elapsed() >= sliceMs)
            return;
        m_delegate->layoutFor(*m_model, notes.at(i));
    }
    m_prepare.stop();
}

void ChattingMessageView::relayoutKeepingPlace()
{
    m_loadingOlder = true;
    layOutOnlyScreen();
    doItemsLayout();
    m_loadingOlder = false;
}

void ChattingMessageView::doItemsLayout()
{
    const bool outer = !std::exchange(m_restoring, true);
    QListView::doItemsLayout();
    m_delegate->clearExactRows();
    if (!m_delegate->estimatedNotes().isEmpty())
        m_prepare.start();
    if (outer) {
        m_restoring = false;
        restorePlace();
    }
}

void ChattingMessageView::rememberPlace()
{
    if (m_restoring)
        return;
    // A layout still pending would move the rows read below: it comes first.
    executeDelayedItemsLayout();
    const QScrollBar *bar = verticalScrollBar();
    if (bar->value() >= bar->maximum() - 2 && !m_model->hasNewerNotes()) {
        m_place.restAtBottom();
        return;
    }
    const int height = viewport()->height();
    const int x = viewport()->width() / 2;
    // The note at the viewport's centre; over a day label or a gap, the
    // nearest note row.
    for (int dy = 0; dy <= height / 2; dy += 4) {
        for (const int y : {height / 2 + dy, height / 2 - dy}) {
            const QModelIndex index = indexAt(QPoint(x, y));
            if (index.isValid() && m_model->rowKind(index.row()) == TimelineListModel::RowKind::note) {
                m_place.holdAt(m_model->noteIdAt(index.row()), visualRect(index).top(), height);
                return;
            }
        }
    }
}

void ChattingMessageView::restorePlace()
{
    const bool outer = !std::exchange(m_restoring, true);
    executeDelayedItemsLayout();
    QScrollBar *bar = verticalScrollBar();
    const int row = m_model->rowOfNote(m_place.noteId());
    if (m_place.isAtBottom())
        bar->setValue(bar->maximum());
    else if (row >= 0)
        bar->setValue(m_place.scrollValueFor(bar->value(), visualRect(m_model->index(row)).top(), viewport()->height()));
    if (outer)
        m_restoring = false;
    // The note left the list: what shows now is the place.
    if (outer && !m_place.isAtBottom() && row < 0)
        rememberPlace();
}

void ChattingMessageView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // The reader's note goes: the note under it takes its place, so that what
    // follows on screen stays where it is.
    const int row = m_model->rowOfNote(m_place.noteId());
    if (!m_place.isAtBottom() && row >= start && row <= end && !m_restoring) {
        int next = end + 1;
        while (next < m_model->rowCount() && m_model->rowKind(next) != TimelineListModel::RowKind::note)
            ++next;
        if (next >= m_model->rowCount()) {
            next = start - 1;
            while (next >= 0 && m_model->rowKind(next) != TimelineListModel::RowKind::note)
                --next;
        }
        if (next >= 0)
            m_place.holdAt(m_model->noteIdAt(next), visualRect(m_model->index(next)).top(), viewport()->height());
    }
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void ChattingMessageView::resizeEvent(QResizeEvent *event)
{
    if (event->oldSize().width() != event->size().width())
        layOutScreenFirst();
    QListView::resizeEvent(event);
    placeTimelineBar();
}

void ChattingMessageView::layOutScreenFirst()
{
    if (m_model->rowCount() > 0) {
        // The rows on screen and as many again on each side are laid out at the
        // new width at once; the others keep their height until an idle moment.
        const int x = viewport()->width() / 2;
        const QModelIndex top = indexAt(QPoint(x, 0));
        const QModelIndex bottom = indexAt(QPoint(x, viewport()->height() - 1));
        const int last = m_model->rowCount() - 1;
        const int firstShown = top.isValid() ? top.row() : 0;
        const int lastShown = bottom.isValid() ? bottom.row() : last;
        const int span = lastShown - firstShown + 1;
        m_delegate->setExactRows(firstShown - span, lastShown + span);
    }
}

void ChattingMessageView::repaintNote(const QUuid &id)
{
    const int row = m_model->rowOfNote(id);
    if (row >= 0)
        viewport()->update(visualRect(m_model->index(row)));
}

void ChattingMessageView::relayoutNote(const QUuid &id)
{
    // Its layout ahead of its row is out of date too.
    m_prepare.start();
    // A row above the screen that grows must not push the notes on screen away.
    if (m_model->rowOfNote(id) >= 0)
        m_relayout.start();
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
    if (!l || hit.index < 0 || hit.index >= l->texts.size())
        return {};
    const auto &block = l->texts.at(hit.index);
    return block.document->documentLayout()->anchorAt(hit.local - block.rect.topLeft());
}

void ChattingMessageView::forgetTextSelectionOf(const QList<QUuid> &ids)
{
    if (ids.contains(m_delegate->textSelection().noteId))
        clearTextSelection();
}

bool ChattingMessageView::isShown(const QModelIndex &index) const
{
    return index.isValid() && viewport()->rect().intersects(visualRect(index));
}

QModelIndex ChattingMessageView::shownNoteIndex() const
{
    for (int row = m_model->rowCount() - 1; row >= 0; --row) {
        const QModelIndex index = m_model->index(row);
        if (visualRect(index).top() >= viewport()->height())
            continue;
        if (visualRect(index).bottom() < 0)
            break;
        if (m_model->rowKind(row) == TimelineListModel::RowKind::note)
            return index;
    }
    return {};
}

void ChattingMessageView::openRowMenuFromKeyboard()
{
    QModelIndex current = currentIndex();
    if (!isShown(current) || m_model->rowKind(current.row()) != TimelineListModel::RowKind::note) {
        current = shownNoteIndex();
        if (!current.isValid())
            return;
        setCurrentIndex(current);
    }
    const MessageBubbleLayout *l = m_delegate->layout(current);
    if (!l)
        return;
    // At the bubble, where a right click would open the same menu; a bubble
    // taller than the screen gets it where it shows.
    const QRect row = visualRect(current);
    const QRectF bubble = l->bubbleRect.translated(row.topLeft()).intersected(QRectF(viewport()->rect()));
    emit contextMenuRequested(l->noteId, viewport()->mapToGlobal(bubble.center().toPoint()));
}

void ChattingMessageView::pageBy(int direction)
{
    QScrollBar *bar = verticalScrollBar();
    // A line of the old page stays on screen to read on from.
    const int step = std::max(bar->singleStep(), viewport()->height() - bar->singleStep());
    bar->setValue(bar->value() + direction * step);
    const QModelIndex centre = indexAt(QPoint(viewport()->width() / 2, viewport()->height() / 2));
    if (centre.isValid() && m_model->rowKind(centre.row()) == TimelineListModel::RowKind::note)
        setCurrentIndex(centre);
    else if (!isShown(currentIndex()))
        setCurrentIndex(shownNoteIndex());
}

void ChattingMessageView::goToEnd(Edge edge)
{
    const QList<Note> &notes = m_content.filteredNotes();
    if (notes.isEmpty())
        return;
    showTimelinePosition(0, edge);
    syncTimelineBar();
    const Note &note = edge == Edge::top ? notes.last() : notes.first();
    setCurrentIndex(m_model->index(m_model->rowOfNote(note.id)));
}

void ChattingMessageView::syncTimelineBar()
{
    if (m_followingBar || m_timelineBar->isSliderDown())
        return;
    m_map.setRowWidth(m_delegate->rowWidth());
    const QScrollBar *bar = verticalScrollBar();
    const int first = m_model->firstLoadedIndex();
    const qint64 above = m_map.heightAbove(first + m_model->loadedNoteCount());
    const qint64 below = m_map.heightBelow(first);
    const auto clamp = [](qint64 v) { return int(std::clamp<qint64>(v, 0, std::numeric_limits<int>::max() / 2)); };
    {
        const QSignalBlocker blocker(m_timelineBar);
        m_timelineBar->setRange(0, clamp(above + bar->maximum() + below));
        m_timelineBar->setPageStep(bar->pageStep());
        m_timelineBar->setSingleStep(bar->singleStep());
        m_timelineBar->setValue(clamp(above + bar->value()));
    }
    const bool needed = m_timelineBar->maximum() > 0;
    if (needed != m_timelineBar->isVisibleTo(this)) {
        m_timelineBar->setVisible(needed);
        placeTimelineBar();
    }
}

void ChattingMessageView::placeTimelineBar()
{
    const int width = m_timelineBar->isVisibleTo(this) ? m_timelineBar->sizeHint().width() : 0;
    if (viewportMargins().right() != width) {
        // The rows get narrower or wider: the ones on screen first.
        layOutScreenFirst();
        setViewportMargins(0, 0, width, 0);
        m_relayout.start();
    }
    const QRect area = contentsRect();
    m_timelineBar->setGeometry(area.right() + 1 - width, area.top(), width, area.height());
}

void ChattingMessageView::followTimelineBar(int value)
{
    if (m_followingBar)
        return;
    m_followingBar = true;
    QScrollBar *bar = verticalScrollBar();
    const qint64 inWindow = value - m_map.heightAbove(m_model->firstLoadedIndex() + m_model->loadedNoteCount());
    const bool atTop = value <= m_timelineBar->minimum();
    const bool atBottom = value >= m_timelineBar->maximum();
    // Within the rows the list holds, the list scrolls as it always does (and
    // pages neighbouring notes in); further away, the window moves there.
    if (atTop && m_model->hasOlderNotes())
        showTimelinePosition(value, Edge::top);
    else if (atBottom && m_model->hasNewerNotes())
        showTimelinePosition(value, Edge::bottom);
    else if (inWindow >= 0 && inWindow <= bar->maximum())
        bar->setValue(int(inWindow));
    else
        showTimelinePosition(value, Edge::none);
    m_followingBar = false;
    syncTimelineBar();
}

void ChattingMessageView::showTimelinePosition(qint64 position, Edge edge)
{
    const QList<Note> &notes = m_content.filteredNotes();
    if (notes.isEmpty())
        return;
    m_map.setRowWidth(m_delegate->rowWidth());
    int index = m_map.noteAt(position);
    if (edge != Edge::none)
        index = edge == Edge::top ? int(notes.size()) - 1 : 0;
    const qint64 into = position - m_map.topOf(index);
    const QUuid id = notes.at(index).id;
    refineMapFromWindow();
    m_loadingOlder = true;
    m_model->ensureNoteLoaded(id);
    const int excess = m_model->loadedNoteCount() - windowNotes;
    if (excess > 0) {
        // The window grew towards the note: the far side goes.
        if (index - m_model->firstLoadedIndex() > m_model->loadedNoteCount() / 2)
            m_model->dropNewestNotes(excess);
        else
            m_model->dropOldestNotes(excess);
    }
    const int row = m_model->rowOfNote(id);
    // Only the rows about to show are laid out now; the others stand in with
    // their estimated height until an idle moment lays them out.
    if (edge == Edge::bottom) {
        m_place.restAtBottom();
        layOutOnlyScreen();
    } else
        m_delegate->setExactRows(row - 2, rowsFilling(row, 1, viewport()->height() + int(into)));
    doItemsLayout();
    QScrollBar *bar = verticalScrollBar();
    if (edge == Edge::bottom) {
        keepBottom();
    } else {
        int target = 0;
        if (edge == Edge::none && row >= 0) {
            const bool labelled = row > 0 && m_model->rowKind(row - 1) == TimelineListModel::RowKind::dayHeader;
            const QModelIndex label = m_model->index(labelled ? row - 1 : row);
            target = visualRect(label).top() + bar->value() + int(into);
        }
        bar->setValue(target);
    }
    m_loadingOlder = false;
    rememberPlace();
    loadPagesIfNeeded();
}

void ChattingMessageView::layOutOnlyScreen()
{
    const int rows = m_model->rowCount();
    const int height = viewport()->height();
    const int row = m_place.isAtBottom() ? -1 : m_model->rowOfNote(m_place.noteId());
    if (row < 0) {
        // Resting at the bottom: the rows that fill the screen up from the newest.
        m_delegate->setExactRows(rowsFilling(rows - 1, -1, height), rows);
        return;
    }
    // The held note keeps its place on screen: the rows from it up to the top
    // edge (and a day label) and down to the bottom edge.
    const int top = m_place.noteTop(height);
    m_delegate->setExactRows(rowsFilling(row - 1, -1, std::max(0, top)) - 1,
                             rowsFilling(row, 1, height - std::min(0, top)));
}

int ChattingMessageView::rowsFilling(int from, int step, int height) const
{
    int row = from;
    for (int filled = 0; row >= 0 && row < m_model->rowCount() && filled < height; row += step) {
        const QModelIndex index = m_model->index(row);
        if (const MessageBubbleLayout *l = m_delegate->layout(index))
            filled += l->height;
        else
            filled += MessageBubbleLayout::dayHeaderHeight();
    }
    return row;
}

void ChattingMessageView::refineMapFromWindow()
{
    m_map.setRowWidth(m_delegate->rowWidth());
    const QSet<QUuid> &estimated = m_delegate->estimatedNotes();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const int index = m_model->noteIndexAt(row);
        if (index >= 0 && !estimated.contains(m_model->noteIdAt(row)))
            m_map.setLaidOutHeight(index, visualRect(m_model->index(row)).height());
    }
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
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return shownNoteIndex();
    int row = current.row() + step;
    while (row >= 0 && row < m_model->rowCount() && m_model->rowKind(row) != TimelineListModel::RowKind::note)
        row += step;
    return row >= 0 && row < m_model->rowCount() ? m_model->index(row) : current;
}

void ChattingMessageView::moveCheckFocus(int step)
{
    const QModelIndex current = currentIndex();
    const MessageBubbleLayout *l = current.isValid() ? m_delegate->layout(current) : nullptr;
    if (!l || l->checks.isEmpty())
        return;
    int at = 0;
    for (int i = 0; i < l->checks.size(); ++i) {
        if (m_delegate->focusedCheckNote() == l->noteId && l->checks.at(i).lineIndex == m_delegate->focusedCheckLine())
            at = i + step;
    }
    at = std::clamp(at, 0, int(l->checks.size()) - 1);
    m_delegate->setFocusedCheck(l->noteId, l->checks.at(at).lineIndex);
    viewport()->update(visualRect(current));
}

void ChattingMessageView::keepBottom()
{
    m_place.restAtBottom();
    restorePlace();
}
