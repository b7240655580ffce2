#pragma once

#include "ui/timeline/MessageBubbleLayout.h"

#include <QCache>
#include <QHash>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUuid>

#include <functional>
#include <limits>
#include <optional>

class BubbleImageCache;
class QAbstractItemView;
class QElapsedTimer;
class TimelineListModel;

// Paints the timeline's rows: day labels and note bubbles (the bubble, its
// time, text with the prompt badge, checklist lines, images, link card, file
// rows, comment chips, the selection mark and the highlight outline), each from
// a cached MessageBubbleLayout. paint() and sizeHint() read only the row's note
// and decoded pictures already in the image cache; they never touch the store.
class MessageBubbleDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // A stretch of selected text: block `block` of the note's layout, from
    // anchor to position (character offsets in that block's text).
    struct TextSelection {
        QUuid noteId;
        int block = -1;
        int anchor = 0;
        int position = 0;
        bool isEmpty() const { return noteId.isNull() || anchor == position; }
    };

    static constexpr int layoutCacheSize = 1500;

    MessageBubbleDelegate(BubbleImageCache &images, QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The layout of a note row at the view's current width; null for a header.
    const MessageBubbleLayout *layout(const QModelIndex &index) const;
    // The same for a note of the model that need not have a row yet: laying out
    // notes ahead of their rows lets a page of them come in without a text
    // layout.
    const MessageBubbleLayout *layoutFor(const TimelineListModel &model, const Note &note) const;
    bool isLaidOut(const TimelineListModel &model, const Note &note) const;
    int rowWidth() const;

    // While the width changes, only these rows are laid out at once; the others
    // take their height at an earlier width, and estimatedNotes() lists them
    // until they are laid out.
    void setExactRows(int first, int last);
    void clearExactRows();
    const QSet<QUuid> &estimatedNotes() const { return m_estimated; }
    // Stands in for a row outside those rows that was never laid out.
    void setHeightEstimate(std::function<int(const Note &)> estimate) { m_estimate = std::move(estimate); }
    // Lays out estimated notes until the clock passes the budget; true when
    // none is left.
    bool layOutEstimated(const TimelineListModel &model, const QElapsedTimer &clock, int budgetMs) const;

    void setHighlightedNoteId(const std::optional<QUuid> &id) { m_highlighted = id; }
    void setTextSelection(const TextSelection &selection) { m_selection = selection; }
    const TextSelection &textSelection() const { return m_selection; }
    // The check line that has the keyboard focus (Space toggles it).
    void setFocusedCheck(const QUuid &noteId, int lineIndex);
    QUuid focusedCheckNote() const { return m_focusNote; }
    int focusedCheckLine() const { return m_focusLine; }

    BubbleImageCache &images() const { return m_images; }

    // Paints one text block of a layout (badge and text) in `color`, links in
    // the link colour, `selection` marked, down to `height` at most; the search
    // sheet paints a note's text this way too.
    static void paintTextBlock(QPainter *painter, const MessageBubbleLayout::TextBlock &block, const QColor &color,
                               bool dark, const TextSelection *selection = nullptr,
                               qreal height = std::numeric_limits<qreal>::max());

private:
    struct LayoutKey {
        QUuid noteId;
        quint64 revision;
        int width;
        bool selectionMode;
        int imageCount;
        int undecodable;
        // The bubble's time reads in the timeline's zone.
        QByteArray zone;
        friend bool operator==(const LayoutKey &, const LayoutKey &) = default;
        friend size_t qHash(const LayoutKey &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.noteId, k.revision, k.width, k.selectionMode, k.imageCount, k.undecodable, k.zone);
        }
    };

    void paintDayHeader(QPainter *painter, const QRect &rect, const QString &label) const;
    void paintNote(QPainter *painter, const QRect &rect, const TimelineListModel &model, int row,
                   const MessageBubbleLayout &layout, bool isCurrent) const;

    BubbleImageCache &m_images;
    QAbstractItemView *m_view;
    LayoutKey keyFor(const TimelineListModel &model, const Note &note) const;

    mutable QCache<LayoutKey, MessageBubbleLayout> m_layouts;
    // Row heights outlive the layouts: a relayout of many rows must not lay out
    // every text again. Kept for the current width only.
    mutable QHash<LayoutKey, int> m_heights;
    mutable int m_heightsWidth = -1;
    // The last height each note was laid out at, whatever the width.
    mutable QHash<QUuid, int> m_lastHeights;
    mutable QSet<QUuid> m_estimated;
    std::function<int(const Note &)> m_estimate;
    int m_exactFirst = 0;
    int m_exactLast = std::numeric_limits<int>::max();
    std::optional<QUuid> m_highlighted;
    TextSelection m_selection;
    QUuid m_focusNote;
    int m_focusLine = -1;
};
