#include "ui/timeline/MessageBubbleDelegate.h"

#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"
#include "notes/TimelineZone.h"
#include "ui/common/AppColors.h"
#include "ui/common/SymbolIcons.h"
#include "ui/common/Theme.h"
#include "ui/timeline/BubbleImageCache.h"
#include "ui/timeline/RasterBands.h"
#include "ui/timeline/TimelineListModel.h"
#include "ui/timeline/TimelineScrollMap.h"
#include "ui/timeline/TimelineSelection.h"

#include <QAbstractTextDocumentLayout>
#include <QCache>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace {

bool isDark()
{
    return Theme::instance().isDark();
}

// A symbol of the icon table, or a drawn stand-in where the table lacks it.
bool paintSymbol(QPainter *painter, const QString &symbol, const QRectF &rect, const QColor &color)
{
    if (!SymbolIcons::has(symbol))
        return false;
    const QIcon icon = SymbolIcons::icon(symbol, color);
    if (icon.isNull())
        return false;
    icon.paint(painter, rect.toAlignedRect());
    return true;
}

void paintSparkles(QPainter *painter, const QRectF &r, const QColor &color)
{
    if (paintSymbol(painter, QStringLiteral("sparkles"), r, color))
        return;
    QPainterPath star;
    const QPointF c = r.center();
    const qreal a = r.width() / 2;
    const qreal b = a / 4;
    star.moveTo(c.x(), c.y() - a);
    star.lineTo(c.x() + b, c.y() - b);
    star.lineTo(c.x() + a, c.y());
    star.lineTo(c.x() + b, c.y() + b);
    star.lineTo(c.x(), c.y() + a);
    star.lineTo(c.x() - b, c.y() + b);
    star.lineTo(c.x() - a, c.y());
    star.lineTo(c.x() - b, c.y() - b);
    star.closeSubpath();
    painter->fillPath(star, color);
}

void paintCheckCircle(QPainter *painter, const QRectF &rect, bool done, bool enabled, bool dark)
{
    const QRectF r = rect.adjusted(1.5, 1.5, -1.5, -1.5);
    if (done) {
        QColor fill = AppColors::accent(dark);
        if (!enabled)
            fill = AppColors::withOpacity(fill, 0.5);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawEllipse(r);
        QPen pen(AppColors::onAccent(), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        const qreal s = r.width();
        QPainterPath tick;
        tick.moveTo(r.left() + s * 0.28, r.top() + s * 0.52);
        tick.lineTo(r.left() + s * 0.44, r.top() + s * 0.68);
        tick.lineTo(r.left() + s * 0.73, r.top() + s * 0.36);
        painter->drawPath(tick);
    } else {
        QColor stroke = AppColors::systemGray();
        if (!enabled)
            stroke = AppColors::withOpacity(stroke, 0.5);
        painter->setPen(QPen(stroke, 2.2));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(r);
    }
}

void paintSelectionMark(QPainter *painter, const QRectF &rect, bool selected, bool dark)
{
    const QRectF r = rect.adjusted(1.5, 1.5, -1.5, -1.5);
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(AppColors::accent(dark));
        painter->drawRoundedRect(r, 4, 4);
        painter->setPen(QPen(AppColors::onAccent(), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        const qreal s = r.width();
        QPainterPath tick;
        tick.moveTo(r.left() + s * 0.25, r.top() + s * 0.52);
        tick.lineTo(r.left() + s * 0.43, r.top() + s * 0.7);
        tick.lineTo(r.left() + s * 0.76, r.top() + s * 0.32);
        painter->drawPath(tick);
    } else {
        painter->setPen(QPen(AppColors::systemGray(), 1.8));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(r, 4, 4);
    }
}

void paintDocIcon(QPainter *painter, const QRectF &r, const QColor &color)
{
    if (paintSymbol(painter, QStringLiteral("doc"), r, color))
        return;
    painter->setPen(QPen(color, 1.6));
    painter->setBrush(Qt::NoBrush);
    const QRectF page = r.adjusted(3, 1, -3, -1);
    QPainterPath path;
    path.moveTo(page.topLeft());
    path.lineTo(page.right() - 5, page.top());
    path.lineTo(page.right(), page.top() + 5);
    path.lineTo(page.bottomRight());
    path.lineTo(page.bottomLeft());
    path.closeSubpath();
    painter->drawPath(path);
}

void paintLinkIcon(QPainter *painter, const QRectF &r, const QColor &color)
{
    if (paintSymbol(painter, QStringLiteral("link"), r, color))
        return;
    painter->setPen(QPen(color, 1.8));
    painter->setBrush(Qt::NoBrush);
    const qreal w = r.width() / 2;
    painter->save();
    painter->translate(r.center());
    painter->rotate(-45);
    painter->drawRoundedRect(QRectF(-w, -w / 3, w, 2 * w / 3), w / 3, w / 3);
    painter->drawRoundedRect(QRectF(0, -w / 3, w, 2 * w / 3), w / 3, w / 3);
    painter->restore();
}

// Scaled to fill the rectangle, cropped at the centre, with rounded corners.
// The rounded clip is rasterised once for the whole rectangle: set inside each
// band it was rasterised again per band, several times the cost of the fill.
void paintFilledImage(QPainter *painter, const QRectF &rect, const QImage &image, qreal radius, const QColor &placeholder)
{
    QPainterPath clip;
    clip.addRoundedRect(rect, radius, radius);
    const QSizeF scaled = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(rect.center().x() - scaled.width() / 2, rect.center().y() - scaled.height() / 2, scaled.width(),
                        scaled.height());
    painter->save();
    painter->setClipPath(clip, Qt::IntersectClip);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    paintInRasterBands(*painter, rect, radius, [&] {
        if (image.isNull())
            painter->fillRect(rect, placeholder);
        else
            painter->drawImage(target, image);
    });
    painter->restore();
}

struct StampKey {
    QByteArray look;
    std::array<int, 12> place;
    friend bool operator==(const StampKey &, const StampKey &) = default;
    friend size_t qHash(const StampKey &k, size_t seed = 0)
    {
        return qHashMulti(seed, k.look, qHashRange(k.place.cbegin(), k.place.cend()));
    }
};

// What paint() draws within `rect`, through an image of the device pixels it
// covers: drawn there once per look and per place within a device pixel, then
// blitted. The image holds the same rasterisation as the device would, and its
// blit is neither clipped through a path nor split over Qt's raster thread
// pool, which a rounded clip and its fill are. Not for a rotated or sheared
// painter, nor outside the raster engine, where `paint` draws directly.
void paintStamped(QPainter *painter, const QRectF &rect, const QByteArray &look,
                  const std::function<void(QPainter *)> &paint)
{
    const QTransform device = painter->deviceTransform();
    const QPaintEngine *engine = painter->paintEngine();
    if (device.type() > QTransform::TxScale || !engine || engine->type() != QPaintEngine::Raster || rect.isEmpty()) {
        paint(painter);
        return;
    }
    // A pixel around for the antialiased edge.
    const QRectF onDevice = device.mapRect(rect).adjusted(-1, -1, 1, 1);
    const QPoint origin(int(std::floor(onDevice.left())), int(std::floor(onDevice.top())));
    const QSize size(int(std::ceil(onDevice.right())) - origin.x(), int(std::ceil(onDevice.bottom())) - origin.y());
    const QTransform here = device * QTransform::fromTranslate(-origin.x(), -origin.y());
    // The drawing depends on where the rectangle and the logical pixel grid lie
    // within a device pixel, not on which one. In 256ths, as whole numbers: a
    // key of formatted numbers cost more than the blit it saved.
    const auto steps = [](qreal v) { return qRound(v * 256); };
    const auto fraction = [&](qreal v) { return steps(v - std::floor(v)); };
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const StampKey key{look,
                       {size.width(), size.height(), steps(here.m11()), steps(here.m22()), fraction(here.dx()),
                        fraction(here.dy()), fraction(rect.x()), fraction(rect.y()), steps(rect.width()),
                        steps(rect.height()), int(painter->renderHints()), steps(ratio)}};
    // Bounded by the bytes of their pixels; painted on the GUI thread only.
    static QCache<StampKey, QImage> stamps(8 * 1024);
    const QImage *stamp = stamps.object(key);
    if (!stamp) {
        // At the device's pixel ratio, so that icons pick the same pixmaps.
        auto *made = new QImage(size, QImage::Format_ARGB32_Premultiplied);
        made->setDevicePixelRatio(ratio);
        made->fill(Qt::transparent);
        QPainter onStamp(made);
        onStamp.setRenderHints(painter->renderHints());
        onStamp.setWorldTransform(here * QTransform::fromScale(1 / ratio, 1 / ratio));
        paint(&onStamp);
        onStamp.end();
        stamp = made;
        if (!stamps.insert(key, made, std::max<qsizetype>(1, made->sizeInBytes() / 1024)))
            stamp = nullptr;
        if (!stamp) {
            // Too large to keep: drawn straight away.
            paint(painter);
            return;
        }
    }
    painter->drawImage(device.inverted().map(QPointF(origin)), *stamp);
}

// A rounded shape that may be taller than a few rows, painted so that its fill
// stays on this thread.
void paintRoundedRect(QPainter *painter, const QRectF &rect, qreal radius)
{
    paintInRasterBands(*painter, rect, radius, [&] { painter->drawRoundedRect(rect, radius, radius); });
}

QSize decodeTarget(const QRectF &rect, qreal dpr)
{
    // Twice the cell, so that a picture up to 2:1 still fills it when fitted.
    const int side = int(std::ceil(std::max(rect.width(), rect.height()) * dpr * 2));
    return QSize(side, side);
}

} // namespace

MessageBubbleDelegate::MessageBubbleDelegate(BubbleImageCache &images, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_images(images)
    , m_layouts(layoutCacheSize)
{
}

void MessageBubbleDelegate::setFocusedCheck(const QUuid &noteId, int lineIndex)
{
    m_focusNote = noteId;
    m_focusLine = lineIndex;
}

MessageBubbleDelegate::LayoutKey MessageBubbleDelegate::keyFor(const TimelineListModel &model, const Note &note) const
{
    const quint64 revision = model.content().noteRevision(note.id);
    // A link thumbnail that does not decode keeps its place (the placeholder
    // shows): only the pictures' cells change the layout.
    QSet<int> undecodable = m_images.undecodable(note);
    undecodable.remove(BubbleImageCache::linkThumbnail);
    return LayoutKey{note.id,
                     revision,
                     rowWidth(),
                     model.selection().isSelectionMode(),
                     model.pictures().shownImageCount(note),
                     int(undecodable.size()),
                     model.zone().id()};
}

const MessageBubbleLayout *MessageBubbleDelegate::layout(const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TimelineListModel *>(index.model());
    if (!model)
        return nullptr;
    const Note *note = model->noteAt(index.row());
    return note ? layoutFor(*model, *note) : nullptr;
}

const MessageBubbleLayout *MessageBubbleDelegate::layoutFor(const TimelineListModel &model, const Note &note) const
{
    // Inline pictures are counted once a bubble is laid out; the count comes
    // back as noteImagesChanged(), and the bubble is laid out again.
    model.pictures().countShownImages(note);
    const LayoutKey key = keyFor(model, note);
    if (const MessageBubbleLayout *cached = m_layouts.object(key))
        return cached;
    const auto last = m_lastKeys.constFind(note.id);
    if (last != m_lastKeys.constEnd() && last->isAtAnotherWidth(key)) {
        if (const MessageBubbleLayout *before = m_layouts.object(*last)) {
            if (std::optional<MessageBubbleLayout> moved = before->atWidth(key.width)) {
                auto *made = new MessageBubbleLayout(std::move(*moved));
                remember(key);
                m_layouts.insert(key, made);
                return made;
            }
        }
    }
    MessageBubbleLayout::Input input;
    input.width = key.width;
    input.imageCount = key.imageCount;
    input.undecodableImages = m_images.undecodable(note);
    input.selectionMode = key.selectionMode;
    input.zone = model.zone().zone();
    auto *made = new MessageBubbleLayout(MessageBubbleLayout::compute(note, input));
    remember(key);
    m_layouts.insert(key, made);
    return made;
}

void MessageBubbleDelegate::remember(const LayoutKey &key) const
{
    // Bounded as the layouts are: keys whose layout went leave now and then.
    if (m_lastKeys.size() >= 2 * layoutCacheSize && !m_lastKeys.contains(key.noteId)) {
        for (auto it = m_lastKeys.begin(); it != m_lastKeys.end();)
            it = m_layouts.contains(*it) ? std::next(it) : m_lastKeys.erase(it);
    }
    m_lastKeys.insert(key.noteId, key);
}

int MessageBubbleDelegate::noteHeight(const TimelineListModel &model, const Note &note) const
{
    return layoutFor(model, note)->height;
}

bool MessageBubbleDelegate::isLaidOut(const TimelineListModel &model, const Note &note) const
{
    return m_layouts.contains(keyFor(model, note));
}

const MessageBubbleLayout *MessageBubbleDelegate::laidOut(const TimelineListModel &model, const Note &note) const
{
    return m_layouts.object(keyFor(model, note));
}

QSize MessageBubbleDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const int width = rowWidth();
    const auto *model = qobject_cast<const TimelineListModel *>(index.model());
    if (model && model->rowKind(index.row()) == TimelineListModel::RowKind::dayHeader)
        return QSize(width, MessageBubbleLayout::dayHeaderHeight());
    const Note *note = model ? model->noteAt(index.row()) : nullptr;
    if (!note)
        return QSize(width, 0);
    if (m_heights)
        return QSize(width, m_heights->noteHeight(model->noteIndexAt(index.row())));
    return QSize(width, layoutFor(*model, *note)->height);
}

void MessageBubbleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TimelineListModel *>(index.model());
    if (!model)
        return;
    painter->save();
    if (!m_paintClip.isNull())
        painter->setClipRect(m_paintClip, Qt::IntersectClip);
    painter->setRenderHint(QPainter::Antialiasing);
    if (model->rowKind(index.row()) == TimelineListModel::RowKind::dayHeader) {
        paintDayHeader(painter, option.rect, model->dayLabel(index.row()));
    } else if (const Note *note = model->noteAt(index.row())) {
        // The view marks its current row this way only while it has the focus.
        paintNote(painter, option.rect, *model, *note, *layoutFor(*model, *note),
                  option.state.testFlag(QStyle::State_HasFocus), option.widget && option.widget->hasFocus());
    }
    painter->restore();
}

void MessageBubbleDelegate::paintTextBlock(QPainter *painter, const MessageBubbleLayout::TextBlock &block,
                                           const QColor &color, bool dark, const TextSelection *selection, qreal height)
{
    if (block.badge) {
        paintSparkles(painter, block.badgeIconRect, color);
        painter->setPen(color);
        painter->setFont(MessageBubbleLayout::Fonts::standard().badge);
        painter->drawText(block.badgeTextRect, Qt::AlignVCenter | Qt::AlignLeft, *block.badge);
    }
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, color);
    context.palette.setColor(QPalette::Link, AppColors::linkBlue(dark));
    if (selection) {
        QAbstractTextDocumentLayout::Selection marked;
        marked.cursor = QTextCursor(block.document.get());
        marked.cursor.setPosition(selection->anchor);
        marked.cursor.setPosition(selection->position, QTextCursor::KeepAnchor);
        marked.format.setBackground(AppColors::textSelection(dark));
        context.selections.append(marked);
    }
    painter->save();
    painter->translate(block.rect.topLeft());
    const QSizeF shown(block.rect.width(), std::min(block.rect.height(), height - block.rect.top()));
    context.clip = QRectF(QPointF(0, 0), shown);
    if (shown.height() < block.rect.height())
        painter->setClipRect(context.clip, Qt::IntersectClip);
    block.document->documentLayout()->draw(painter, context);
    painter->restore();
}

void MessageBubbleDelegate::paintDayHeader(QPainter *painter, const QRect &rect, const QString &label) const
{
    const auto &fonts = MessageBubbleLayout::Fonts::standard();
    const bool dark = isDark();
    const QRectF capsule = MessageBubbleLayout::dayHeaderCapsule(label, rect.width(), fonts).translated(rect.topLeft());
    painter->setPen(Qt::NoPen);
    painter->setBrush(AppColors::withOpacity(AppColors::secondaryText(dark), 0.15));
    paintRoundedRect(painter, capsule, capsule.height() / 2);
    painter->setPen(AppColors::secondaryText(dark));
    painter->setFont(fonts.dayLabel);
    painter->drawText(capsule, Qt::AlignCenter, label);
}

void MessageBubbleDelegate::paintNote(QPainter *painter, const QRect &rect, const TimelineListModel &model,
                                      const Note &note, const MessageBubbleLayout &l, bool isCurrent,
                                      bool viewHasFocus) const
{
    const auto &fonts = MessageBubbleLayout::Fonts::standard();
    const bool dark = isDark();
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QColor text = AppColors::bubbleText(dark);
    const QColor secondary = AppColors::secondaryText(dark);
    const QColor placeholder = AppColors::withOpacity(secondary, 0.15);
    painter->translate(rect.topLeft());

    if (l.selectionMarkRect)
        paintSelectionMark(painter, *l.selectionMarkRect, model.selection().isSelected(l.noteId), dark);

    painter->setPen(secondary);
    painter->setFont(fonts.time);
    painter->drawText(l.timeRect, Qt::AlignCenter, l.timeText);

    if (l.drawsBubble) {
        const bool neutral = l.isReply || l.kind == NoteDisplay::Kind::link || l.kind == NoteDisplay::Kind::file;
        const QColor outline = AppColors::bubbleOutline(dark, neutral);
        painter->setPen(outline.isValid() ? QPen(outline, 1) : QPen(Qt::NoPen));
        painter->setBrush(neutral ? AppColors::neutralBubble(dark) : AppColors::userBubble(dark));
        painter->drawRoundedRect(outline.isValid() ? l.bubbleRect.adjusted(0.5, 0.5, -0.5, -0.5) : l.bubbleRect, 18, 18);
        if (m_highlighted && *m_highlighted == l.noteId) {
            painter->setPen(QPen(AppColors::accent(dark), 3));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(l.bubbleRect, 18, 18);
        }
    }
    if (isCurrent) {
        const QRectF ring = l.bubbleRect.adjusted(-2.5, -2.5, 2.5, 2.5);
        painter->setPen(QPen(AppColors::withOpacity(AppColors::accent(dark), 0.6), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(ring, 20, 20);
    }

    if (!l.title.isEmpty()) {
        painter->setPen(text);
        painter->setFont(fonts.title);
        painter->drawText(l.titleRect, Qt::TextWordWrap, l.title);
    }

    for (int i = 0; i < l.texts.size(); ++i) {
        const MessageBubbleLayout::TextBlock &block = l.texts.at(i);
        const QColor color = block.struck ? AppColors::withOpacity(text, AppColors::doneTextOpacity) : text;
        const bool selected = m_selection.noteId == l.noteId && m_selection.block == i && !m_selection.isEmpty();
        paintTextBlock(painter, block, color, dark, selected ? &m_selection : nullptr);
    }

    const bool canToggle = note.isEvent();
    for (const MessageBubbleLayout::CheckCircle &check : l.checks) {
        paintCheckCircle(painter, check.rect, check.done, canToggle, dark);
        if (m_focusNote == l.noteId && m_focusLine == check.lineIndex && viewHasFocus) {
            painter->setPen(QPen(AppColors::withOpacity(AppColors::accent(dark), 0.6), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(check.rect.adjusted(-2.5, -2.5, 2.5, 2.5));
        }
    }

    for (const MessageBubbleLayout::ImageCell &cell : l.images) {
        const QImage image = m_images.image(note, cell.index, decodeTarget(cell.rect, dpr));
        paintFilledImage(painter, cell.rect, image, 8, placeholder);
    }

    if (l.link) {
        const MessageBubbleLayout::LinkCard &card = *l.link;
        const QImage thumbnail = m_images.image(note, BubbleImageCache::linkThumbnail,
                                                decodeTarget(card.thumbnailRect, dpr));
        const QByteArray look = thumbnail.isNull()
            ? "link placeholder " + QByteArray::number(placeholder.rgba()) + ' ' + QByteArray::number(secondary.rgba())
            : "link thumbnail " + QByteArray::number(thumbnail.cacheKey());
        paintStamped(painter, card.thumbnailRect, look, [&](QPainter *on) {
            paintFilledImage(on, card.thumbnailRect, thumbnail, 10, placeholder);
            if (thumbnail.isNull())
                paintLinkIcon(on, QRectF(card.thumbnailRect.center() - QPointF(9, 9), QSizeF(18, 18)), secondary);
        });
        painter->setPen(text);
        painter->setFont(fonts.cardHeading);
        painter->save();
        painter->setClipRect(card.headingRect);
        painter->drawText(card.headingRect, Qt::TextWordWrap, card.heading);
        painter->restore();
        if (!card.description.isEmpty()) {
            painter->setPen(secondary);
            painter->setFont(fonts.cardDescription);
            painter->save();
            painter->setClipRect(card.descriptionRect);
            painter->drawText(card.descriptionRect, Qt::TextWordWrap, card.description);
            painter->restore();
        }
        painter->setPen(AppColors::linkBlue(dark));
        painter->setFont(fonts.cardAddress);
        painter->drawText(card.addressRect, Qt::AlignLeft | Qt::AlignVCenter, card.address);
    }

    for (const MessageBubbleLayout::FileRow &file : l.files) {
        paintDocIcon(painter, file.iconRect, secondary);
        painter->setPen(text);
        painter->setFont(fonts.fileName);
        painter->save();
        painter->setClipRect(file.nameRect);
        painter->drawText(file.nameRect, Qt::TextWrapAnywhere, file.name);
        painter->restore();
        painter->setPen(secondary);
        painter->setFont(fonts.fileSize);
        painter->drawText(file.sizeRect, Qt::AlignLeft | Qt::AlignVCenter, file.size);
    }

    for (const MessageBubbleLayout::CommentChip &chip : l.comments) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(AppColors::withOpacity(secondary, 0.1));
        paintRoundedRect(painter, chip.rect, 10);
        painter->setPen(secondary);
        painter->setFont(fonts.comment);
        painter->drawText(chip.textRect, Qt::TextWordWrap, chip.text);
    }
}
