#pragma once

#include "ui/timeline/MessageBubbleDelegate.h"

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <functional>

// The selected stretch of bubble text: a press on a text block starts it, a
// drag with the button held extends it within that block, a double click
// selects a word. A press on a link of a reply is kept apart: it opens the link
// on release unless it became a drag. The delegate paints the stretch; a note
// whose text changes or goes loses it, since offsets into the old text mean
// nothing in the new one.
class TimelineTextSelection : public QObject
{
    Q_OBJECT

public:
    // `layoutOf` finds a note's laid-out row, or null when it has none.
    TimelineTextSelection(MessageBubbleDelegate &delegate,
                          std::function<const MessageBubbleLayout *(const QUuid &)> layoutOf, QObject *parent = nullptr);

    const MessageBubbleDelegate::TextSelection &range() const { return m_delegate.textSelection(); }
    bool isEmpty() const { return range().isEmpty(); }
    bool isSelecting() const { return m_selecting; }
    QString selectedText() const;

    // The character under a point of a text block, in the block's coordinates
    // of the row (`rowLocal`), and the link there if any.
    static int positionAt(const MessageBubbleLayout &layout, int block, const QPointF &rowLocal);
    static QString anchorAt(const MessageBubbleLayout &layout, int block, const QPointF &rowLocal);

    // A press at `viewportPos` on block `block` of a note's text.
    void press(const MessageBubbleLayout &layout, int block, const QPointF &rowLocal, const QPoint &viewportPos);
    // A move with the button held; `rowLocal` is in the selected note's row.
    void drag(const QPointF &rowLocal, const QPoint &viewportPos);
    // The release: the link to open when the press was a click on one.
    QString release();
    void selectWord(const MessageBubbleLayout &layout, int block, const QPointF &rowLocal);
    void clear();
    void forget(const QList<QUuid> &noteIds);

signals:
    // The note's row shows a changed selection and needs a repaint.
    void noteChanged(const QUuid &noteId);

private:
    void set(const MessageBubbleDelegate::TextSelection &selection);

    MessageBubbleDelegate &m_delegate;
    std::function<const MessageBubbleLayout *(const QUuid &)> m_layoutOf;
    bool m_selecting = false;
    QString m_pressedAnchor;
    QPoint m_pressPos;
};
