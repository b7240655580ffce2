#pragma once

#include "ui/timeline/MessageBubbleLayout.h"
#include "ui/timeline/TimelineRowMeasure.h"

#include <QCache>
#include <QHash>
#include <QStyledItemDelegate>
#include <QUuid>

#include <limits>
#include <optional>

class BubbleImageCache;
class TimelineListModel;
class TimelineScrollMap;

// Paints the timeline's rows: day labels and note bubbles (the bubble, its
// time, text with the prompt badge, checklist lines, images, link card, file
// rows, comment chips, the selection mark and the highlight outline), each from
// a cached MessageBubbleLayout. paint() reads only the row's note and decoded
// pictures already in the image cache, and sizeHint() the row's height in the
// timeline's height table; they never touch the store.
class MessageBubbleDelegate : public QStyledItemDelegate, public TimelineRowMeasure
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

    explicit MessageBubbleDelegate(BubbleImageCache &images, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The layout of a note row at the view's current width; null for a header.
    const MessageBubbleLayout *layout(const QModelIndex &index) const;
    // The same for a note of the model that need not have a row yet: laying out
    // notes ahead of their rows lets a page of them come in without a text
    // layout.
    const MessageBubbleLayout *layoutFor(const TimelineListModel &model, const Note &note) const;
    int noteHeight(const TimelineListModel &model, const Note &note) const override;
    bool isLaidOut(const TimelineListModel &model, const Note &note) const override;
    // The note's layout if it is laid out already; null otherwise. It lays
    // nothing out.
    const MessageBubbleLayout *laidOut(const TimelineListModel &model, const Note &note) const;
    // The width rows are laid out at: the viewport's, set by the timeline's
    // owner once per resize.
    int rowWidth() const { return m_rowWidth; }
    void setRowWidth(int width) override { m_rowWidth = std::max(1, width); }

    // Where rows take their heights from: a row is sized without laying its
    // text out, and rows of notes never laid out stand in with an estimate.
    // Without it, every row sized is laid out.
    void setHeights(const TimelineScrollMap &heights) override { m_heights = &heights; }

    void setHighlightedNoteId(const std::optional<QUuid> &id) { m_highlighted = id; }
    void setTextSelection(const TextSelection &selection) { m_selection = selection; }
    const TextSelection &textSelection() const { return m_selection; }
    // The check line that has the keyboard focus (Space toggles it).
    void setFocusedCheck(const QUuid &noteId, int lineIndex);
    QUuid focusedCheckNote() const { return m_focusNote; }
    int focusedCheckLine() const { return m_focusLine; }

    // While set, rows paint only within this rectangle of the viewport: a paint
    // in parts paints each row once per part it crosses.
    void setPaintClip(const QRect &rect) { m_paintClip = rect; }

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
        bool isAtAnotherWidth(const LayoutKey &k) const
        {
            return k.width != width
                && LayoutKey{k.noteId, k.revision, width, k.selectionMode, k.imageCount, k.undecodable, k.zone} == *this;
        }
        friend size_t qHash(const LayoutKey &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.noteId, k.revision, k.width, k.selectionMode, k.imageCount, k.undecodable, k.zone);
        }
    };

    void paintDayHeader(QPainter *painter, const QRect &rect, const QString &label) const;
    void paintNote(QPainter *painter, const QRect &rect, const TimelineListModel &model, const Note &note,
                   const MessageBubbleLayout &layout, bool isCurrent, bool viewHasFocus) const;

    BubbleImageCache &m_images;
    int m_rowWidth = 1;
    LayoutKey keyFor(const TimelineListModel &model, const Note &note) const;
    void remember(const LayoutKey &key) const;

    mutable QCache<LayoutKey, MessageBubbleLayout> m_layouts;
    // The key each note was last laid out under: at a new width a layout that
    // holds there is moved rather than computed again.
    mutable QHash<QUuid, LayoutKey> m_lastKeys;
    const TimelineScrollMap *m_heights = nullptr;
    std::optional<QUuid> m_highlighted;
    TextSelection m_selection;
    QUuid m_focusNote;
    int m_focusLine = -1;
    QRect m_paintClip;
};
