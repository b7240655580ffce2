#include "ui/timeline/BubbleContent.h"

#include "model/EventLine.h"
#include "notes/previewhelper/LinkPreviewText.h"
#include "ui/timeline/NoteDisplay.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

// The side of one picture: 180 for a single one, 96 for grid cells; smaller
// only where the bubble is too narrow for the grid.
qreal pictureSide(int count, qreal maxWidth)
{
    if (count == 1)
        return std::max<qreal>(24, std::min<qreal>(MessageBubbleLayout::singleImageSide, maxWidth));
    const int columns = NoteDisplay::gridColumns(count, MessageBubbleLayout::maxGridColumns);
    const qreal fits = std::floor((maxWidth - (columns - 1) * MessageBubbleLayout::gridSpacing) / columns);
    return std::max<qreal>(24, std::min<qreal>(MessageBubbleLayout::gridCell, fits));
}

} // namespace

qreal BubbleContent::fullPicturesWidth(int count)
{
    if (count <= 0)
        return 0;
    if (count == 1)
        return MessageBubbleLayout::singleImageSide;
    const int columns = NoteDisplay::gridColumns(count, MessageBubbleLayout::maxGridColumns);
    return columns * MessageBubbleLayout::gridCell + (columns - 1) * MessageBubbleLayout::gridSpacing;
}

qreal BubbleContent::picturesWidth(int count, qreal maxWidth)
{
    if (count <= 0)
        return 0;
    const qreal side = pictureSide(count, maxWidth);
    if (count == 1)
        return side;
    const int columns = NoteDisplay::gridColumns(count, MessageBubbleLayout::maxGridColumns);
    return columns * side + (columns - 1) * MessageBubbleLayout::gridSpacing;
}

BubbleText::Size BubbleContent::imagePart(BubbleContent &c, qreal top, int count, const QSet<int> &undecodable,
                                          bool reply, qreal contentWidth, qreal maxWidth)
{
    if (count <= 0)
        return {};
    const qreal side = pictureSide(count, maxWidth);
    if (count == 1) {
        if (undecodable.contains(0))
            return {};
        c.images.append({QRectF(reply ? 0 : contentWidth - side, top, side, side), 0});
        c.singleImage = true;
        return {side, side};
    }
    const int columns = NoteDisplay::gridColumns(count, MessageBubbleLayout::maxGridColumns);
    const qreal width = picturesWidth(count, maxWidth);
    const qreal left = reply ? 0 : contentWidth - width;
    const qreal step = side + MessageBubbleLayout::gridSpacing;
    int shown = 0;
    for (int i = 0; i < count; ++i) {
        if (undecodable.contains(i))
            continue; // later cells move up; the grid keeps its width
        const int column = shown % columns;
        const int row = shown / columns;
        c.images.append({QRectF(left + column * step, top + row * step, side, side), i});
        ++shown;
    }
    const int rows = (shown + columns - 1) / columns;
    const qreal height = rows == 0 ? 0 : rows * side + (rows - 1) * MessageBubbleLayout::gridSpacing;
    return {width, height};
}

void BubbleContent::textContent(BubbleContent &c, const Note &note, const MessageBubbleLayout::Input &in, bool reply,
                                qreal maxWidth, const MessageBubbleLayout::Fonts &fonts, WidthNeed &need)
{
    // Both parts are measured first: the body's alignment needs its full width.
    std::optional<BubbleText::BlockResult> text;
    if (!note.content.isEmpty())
        text = BubbleText::textBlock(note.content, false, reply, maxWidth, fonts, &need);
    need.fits(fullPicturesWidth(in.imageCount), maxWidth);
    BubbleContent images;
    const qreal imageTop = text ? text->size.h + 6 : 0;
    const qreal width = std::max(text ? text->size.w : 0, picturesWidth(in.imageCount, maxWidth));
    const BubbleText::Size imageSize = imagePart(images, imageTop, in.imageCount, in.undecodableImages, reply, width,
                                                 maxWidth);
    if (text) {
        BubbleText::translate(text->block, QPointF(reply ? 0 : width - text->size.w, 0));
        c.texts.append(text->block);
    }
    c.images = images.images;
    c.singleImage = images.singleImage;
    const qreal height = imageSize.h > 0 ? imageTop + imageSize.h : (text ? text->size.h : 0);
    c.size = {width, height};
}

void BubbleContent::eventContent(BubbleContent &c, const Note &note, bool reply, qreal maxWidth,
                                 const MessageBubbleLayout::Fonts &fonts, WidthNeed &need)
{
    if (!NoteDisplay::hasText(note))
        return; // an empty bubble, even with a title
    qreal y = 0;
    qreal width = 0;
    if (note.eventTitle && !note.eventTitle->isEmpty()) {
        c.title = *note.eventTitle;
        // A title wraps where painting wraps it: its layout holds at its width only.
        need.limited = true;
        const qreal h = BubbleText::textHeight(c.title, fonts.title, maxWidth, 1000);
        const qreal w = BubbleText::textWidth(c.title, fonts.title, maxWidth);
        c.titleRect = QRectF(0, y, w, h);
        width = w;
        y += h;
    }
    const QList<EventLine> lines = EventLine::parse(note.content);
    if (!lines.isEmpty() && y > 0)
        y += 6;
    const qreal textMax = std::max<qreal>(1, maxWidth - MessageBubbleLayout::checkCircle - 8);
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            y += 4;
        const EventLine &line = lines.at(i);
        BubbleText::BlockResult block = BubbleText::textBlock(line.content, line.isCompleted, reply, textMax, fonts,
                                                              &need, maxWidth - textMax);
        block.block.lineIndex = line.lineIndex;
        BubbleText::translate(block.block, QPointF(MessageBubbleLayout::checkCircle + 8, y + 2));
        c.checks.append({QRectF(0, y, MessageBubbleLayout::checkCircle, MessageBubbleLayout::checkCircle),
                         line.lineIndex, line.isCompleted});
        c.texts.append(block.block);
        width = std::max(width, MessageBubbleLayout::checkCircle + 8 + block.size.w);
        y += std::max<qreal>(MessageBubbleLayout::checkCircle, block.size.h + 2);
    }
    c.size = {width, y};
}

void BubbleContent::linkCard(BubbleContent &c, const Note &note, qreal maxWidth,
                             const MessageBubbleLayout::Fonts &fonts, WidthNeed &need)
{
    need.fits(MessageBubbleLayout::cardMaxWidth, maxWidth);
    MessageBubbleLayout::LinkCard card;
    card.address = *note.linkURL;
    card.heading = NoteDisplay::linkHeading(card.address, note.linkTitle);
    if (note.linkDescription) {
        const std::optional<QString> description = LinkPreviewText::boundedText(*note.linkDescription);
        if (NoteDisplay::hasVisibleText(description))
            card.description = *description;
    }
    const qreal limit = std::min<qreal>(MessageBubbleLayout::cardMaxWidth, maxWidth);
    const qreal columnLeft = MessageBubbleLayout::cardThumbnail + 10;
    const qreal columnMax = std::max<qreal>(1, limit - columnLeft);
    // At most three lines, the last one ending in "…" when the title goes on;
    // the breaks are kept so that painting breaks it in the same places.
    card.heading = NoteDisplay::boundedLines(card.heading, fonts.cardHeading, int(columnMax), 3).join(QChar::LineSeparator);
    const qreal headingW = BubbleText::textWidth(card.heading, fonts.cardHeading, columnMax);
    const qreal headingH = BubbleText::textHeight(card.heading, fonts.cardHeading, columnMax, 3);
    qreal columnW = headingW;
    qreal descriptionH = 0;
    if (!card.description.isEmpty()) {
        columnW = std::max(columnW, BubbleText::textWidth(card.description, fonts.cardDescription, columnMax));
        descriptionH = BubbleText::textHeight(card.description, fonts.cardDescription, columnMax, 3);
    }
    const QFontMetricsF addressMetrics(fonts.cardAddress);
    columnW = std::max(columnW, std::min(columnMax, std::ceil(addressMetrics.horizontalAdvance(card.address))));
    const qreal addressH = std::ceil(addressMetrics.height());
    const int gaps = card.description.isEmpty() ? 2 : 3;
    const qreal columnH = headingH + descriptionH + addressH + gaps * 4;
    const qreal inner = std::max<qreal>(MessageBubbleLayout::cardThumbnail, columnH);
    const qreal top = 2;
    card.thumbnailRect = QRectF(0, top, MessageBubbleLayout::cardThumbnail, MessageBubbleLayout::cardThumbnail);
    card.textColumnRect = QRectF(columnLeft, top, columnW, inner);
    card.headingRect = QRectF(columnLeft, top, columnW, headingH);
    if (!card.description.isEmpty())
        card.descriptionRect = QRectF(columnLeft, top + headingH + 4, columnW, descriptionH);
    card.addressRect = QRectF(columnLeft, top + inner - addressH, columnW, addressH);
    card.address = addressMetrics.elidedText(card.address, Qt::ElideRight, columnW);
    card.rect = QRectF(0, 0, columnLeft + columnW, inner + 4);
    c.size = {card.rect.width(), card.rect.height()};
    c.link = card;
}

void BubbleContent::fileRows(BubbleContent &c, const Note &note, qreal maxWidth,
                             const MessageBubbleLayout::Fonts &fonts, WidthNeed &need)
{
    need.fits(MessageBubbleLayout::fileRowMaxWidth, maxWidth);
    const qreal width = std::min<qreal>(MessageBubbleLayout::fileRowMaxWidth, maxWidth);
    const qreal textLeft = 20 + 10;
    const qreal textMax = std::max<qreal>(1, width - textLeft);
    const QFontMetricsF sizeMetrics(fonts.fileSize);
    qreal y = 0;
    const QList<NoteAttachment> files = NoteDisplay::fileAttachments(note);
    for (int i = 0; i < files.size(); ++i) {
        if (i > 0)
            y += 6;
        MessageBubbleLayout::FileRow row;
        row.name = files.at(i).filename;
        row.size = NoteDisplay::byteCountText(files.at(i).byteCount);
        row.attachmentId = files.at(i).id;
        // Painted wrapping anywhere: a name is often one long word.
        const qreal nameH = BubbleText::textHeight(row.name, fonts.fileName, textMax, 3, Qt::TextWrapAnywhere);
        const qreal sizeH = std::ceil(sizeMetrics.height());
        const qreal textH = nameH + 2 + sizeH;
        const qreal h = std::max<qreal>(22, textH);
        row.rect = QRectF(0, y, width, h);
        row.iconRect = QRectF(0, y + (h - 22) / 2, 20, 22);
        row.nameRect = QRectF(textLeft, y + (h - textH) / 2, textMax, nameH);
        row.sizeRect = QRectF(textLeft, row.nameRect.bottom() + 2, textMax, sizeH);
        c.files.append(row);
        y += h;
    }
    c.size = {files.isEmpty() ? 0 : width, y};
}
