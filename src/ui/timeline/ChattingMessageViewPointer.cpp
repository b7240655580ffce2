// The pointer over the rows: what lies under it (hit-tested against the row's
// layout), the cursor that says so, and the one view-model call, text
// selection, picture viewer, web address or row menu each click becomes.
#include "ui/timeline/ChattingMessageView.h"

#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"
#include "ui/timeline/FullImageViewer.h"
#include "ui/timeline/TimelineListModel.h"
#include "ui/timeline/TimelineSelection.h"
#include "ui/timeline/TimelineTextSelection.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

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

void ChattingMessageView::leaveEvent(QEvent *event)
{
    viewport()->unsetCursor();
    QListView::leaveEvent(event);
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
