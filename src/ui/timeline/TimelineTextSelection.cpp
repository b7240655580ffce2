#include "ui/timeline/TimelineTextSelection.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <utility>

TimelineTextSelection::TimelineTextSelection(MessageBubbleDelegate &delegate,
                                             std::function<const MessageBubbleLayout *(const QUuid &)> layoutOf,
                                             QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_layoutOf(std::move(layoutOf))
{
}

QString TimelineTextSelection::selectedText() const
{
    const MessageBubbleDelegate::TextSelection &s = range();
    if (s.isEmpty())
        return {};
    const MessageBubbleLayout *l = m_layoutOf(s.noteId);
    if (!l || s.block < 0 || s.block >= l->texts.size())
        return {};
    QTextCursor cursor(l->texts.at(s.block).document.get());
    cursor.setPosition(s.anchor);
    cursor.setPosition(s.position, QTextCursor::KeepAnchor);
    return cursor.selection().toPlainText();
}

int TimelineTextSelection::positionAt(const MessageBubbleLayout &layout, int block, const QPointF &rowLocal)
{
    if (block < 0 || block >= layout.texts.size())
        return 0;
    const auto &text = layout.texts.at(block);
    return std::max(0, text.document->documentLayout()->hitTest(rowLocal - text.rect.topLeft(), Qt::FuzzyHit));
}

QString TimelineTextSelection::anchorAt(const MessageBubbleLayout &layout, int block, const QPointF &rowLocal)
{
    if (block < 0 || block >= layout.texts.size())
        return {};
    const auto &text = layout.texts.at(block);
    return text.document->documentLayout()->anchorAt(rowLocal - text.rect.topLeft());
}

void TimelineTextSelection::press(const MessageBubbleLayout &layout, int block, const QPointF &rowLocal,
                                  const QPoint &viewportPos)
{
    const int position = positionAt(layout, block, rowLocal);
    set({layout.noteId, block, position, position});
    m_selecting = true;
    m_pressedAnchor = anchorAt(layout, block, rowLocal);
    m_pressPos = viewportPos;
}

void TimelineTextSelection::drag(const QPointF &rowLocal, const QPoint &viewportPos)
{
    if (!m_pressedAnchor.isEmpty() && (viewportPos - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
        m_pressedAnchor.clear();
    if (!m_selecting || !m_pressedAnchor.isEmpty())
        return;
    MessageBubbleDelegate::TextSelection s = range();
    const MessageBubbleLayout *l = m_layoutOf(s.noteId);
    if (!l || s.block < 0 || s.block >= l->texts.size())
        return;
    const auto &block = l->texts.at(s.block);
    const QPointF local = rowLocal - block.rect.topLeft();
    // Past the block's ends the selection runs to the start or the end.
    if (local.y() < 0)
        s.position = 0;
    else if (local.y() > block.rect.height())
        s.position = block.document->characterCount() - 1;
    else
        s.position = std::max(0, block.document->documentLayout()->hitTest(local, Qt::FuzzyHit));
    set(s);
}

QString TimelineTextSelection::release()
{
    m_selecting = false;
    return std::exchange(m_pressedAnchor, QString());
}

void TimelineTextSelection::selectWord(const MessageBubbleLayout &layout, int block, const QPointF &rowLocal)
{
    if (block < 0 || block >= layout.texts.size())
        return;
    QTextCursor cursor(layout.texts.at(block).document.get());
    cursor.setPosition(positionAt(layout, block, rowLocal));
    cursor.select(QTextCursor::WordUnderCursor);
    set({layout.noteId, block, cursor.anchor(), cursor.position()});
}

void TimelineTextSelection::clear()
{
    m_selecting = false;
    set({});
}

void TimelineTextSelection::forget(const QList<QUuid> &noteIds)
{
    if (noteIds.contains(range().noteId))
        clear();
}

void TimelineTextSelection::set(const MessageBubbleDelegate::TextSelection &selection)
{
    const QUuid was = range().noteId;
    m_delegate.setTextSelection(selection);
    if (!was.isNull() && was != selection.noteId)
        emit noteChanged(was);
    if (!selection.noteId.isNull())
        emit noteChanged(selection.noteId);
}
