#include "ui/timeline/MessageBubbleLayout.h"

#include "ui/timeline/BubbleContent.h"
#include "ui/timeline/BubbleText.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

QFont font(int pixelSize, QFont::Weight weight = QFont::Normal, bool monospace = false)
{
    QFont f = QApplication::font();
    if (monospace) {
        f.setFamilies({QStringLiteral("monospace")});
        f.setStyleHint(QFont::Monospace);
    }
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

} // namespace

const MessageBubbleLayout::Fonts &MessageBubbleLayout::Fonts::standard()
{
    static const Fonts fonts{
        font(13),
        font(16, QFont::DemiBold),
        font(11, QFont::Bold, true),
        font(12),
        font(13, QFont::DemiBold),
        font(12),
        font(13, QFont::DemiBold),
        font(13),
        font(12),
        font(13),
        font(11, QFont::DemiBold),
    };
    return fonts;
}

int MessageBubbleLayout::dayHeaderHeight(const Fonts &fonts)
{
    return int(std::ceil(QFontMetricsF(fonts.dayLabel).height())) + 8 + 12 + rowGap;
}

QRectF MessageBubbleLayout::dayHeaderCapsule(const QString &label, int width, const Fonts &fonts)
{
    const QFontMetricsF metrics(fonts.dayLabel);
    const qreal w = std::ceil(metrics.horizontalAdvance(label)) + 24;
    const qreal h = std::ceil(metrics.height()) + 8;
    return QRectF((width - w) / 2, rowGap / 2 + 6, w, h);
}

MessageBubbleLayout::TextBlock MessageBubbleLayout::noteText(const Note &note, qreal maxWidth, const Fonts &fonts)
{
    return BubbleText::textBlock(note.content, false, NoteDisplay::isReply(note), maxWidth, fonts).block;
}

qreal MessageBubbleLayout::linesHeight(const TextBlock &block, int lines)
{
    qreal bottom = 0;
    int counted = 0;
    for (QTextBlock b = block.document->begin(); b.isValid() && counted < lines; b = b.next()) {
        const QTextLayout *layout = b.layout();
        const qreal y = block.document->documentLayout()->blockBoundingRect(b).top();
        for (int i = 0; layout && i < layout->lineCount() && counted < lines; ++i, ++counted)
            bottom = y + layout->lineAt(i).rect().bottom();
    }
    return block.rect.top() + std::min<qreal>(std::ceil(bottom), block.rect.height());
}

MessageBubbleLayout MessageBubbleLayout::compute(const Note &note, const Input &in, const Fonts &fonts)
{
    MessageBubbleLayout l;
    l.noteId = note.id;
    l.isReply = NoteDisplay::isReply(note);
    l.kind = NoteDisplay::displayKind(note, in.imageCount);
    const bool reply = l.isReply;

    qreal contentLeft = listMargin;
    const qreal contentRight = std::max<qreal>(contentLeft + 1, in.width - listMargin);
    if (in.selectionMode)
        contentLeft += selectionMark + 8;
    // A bubble never comes closer than 40 to the opposite edge.
    const qreal columnLeft = reply ? contentLeft : contentLeft + 48;
    const qreal columnRight = reply ? contentRight - 48 : contentRight;
    const qreal columnWidth = std::max<qreal>(1, columnRight - columnLeft);

    l.timeText = NoteDisplay::timeText(note.timestamp, in.zone);
    const QFontMetricsF timeMetrics(fonts.time);
    const qreal timeW = std::max<qreal>(50, std::ceil(timeMetrics.horizontalAdvance(l.timeText)));
    const qreal timeH = std::ceil(timeMetrics.height());

    const bool bare = l.kind == NoteDisplay::Kind::image;
    const qreal bodyMax = std::max<qreal>(1, columnWidth - 8 - timeW - 8);
    const qreal contentMax = std::max<qreal>(1, bare ? bodyMax : bodyMax - 28);

    BubbleContent c;
    BubbleText::WidthNeed need;
    switch (l.kind) {
    case NoteDisplay::Kind::text:
        BubbleContent::textContent(c, note, in, reply, contentMax, fonts, need);
        break;
    case NoteDisplay::Kind::event:
        BubbleContent::eventContent(c, note, reply, contentMax, fonts, need);
        break;
    case NoteDisplay::Kind::link:
        if (NoteDisplay::hasUsableLink(note))
            BubbleContent::linkCard(c, note, contentMax, fonts, need);
        else if (NoteDisplay::hasText(note))
            BubbleContent::textContent(c, note, Input{in.width, 0, {}, in.selectionMode, in.zone}, reply, contentMax,
                                       fonts, need);
        break;
    case NoteDisplay::Kind::image:
        need.fits(BubbleContent::fullPicturesWidth(in.imageCount), contentMax);
        c.size = BubbleContent::imagePart(c, 0, in.imageCount, in.undecodableImages, reply,
                                          BubbleContent::picturesWidth(in.imageCount, contentMax), contentMax);
        break;
    case NoteDisplay::Kind::file:
        BubbleContent::fileRows(c, note, contentMax, fonts, need);
        break;
    }
    // The column each part's limit comes from, less the content's limit.
    need.content += columnWidth - contentMax;

    l.drawsBubble = !bare;
    const qreal padX = bare ? 0 : 14;
    const qreal padY = bare ? 0 : 10;
    const qreal bodyW = c.size.w + 2 * padX;
    const qreal bodyH = c.size.h + 2 * padY;
    const qreal viewH = std::max(bodyH, timeH + 2) + 4;
    const qreal top = rowGap / 2;
    const qreal bottom = top + viewH - 2; // both the body and the time sit on it

    const qreal bodyX = reply ? columnLeft + 4 : columnRight - 4 - bodyW;
    const qreal timeX = reply ? bodyX + bodyW + 8 : bodyX - 8 - timeW;
    l.bubbleRect = QRectF(bodyX, bottom - bodyH, bodyW, bodyH);
    l.timeRect = QRectF(timeX, bottom - 2 - timeH, timeW, timeH);

    const QPointF origin(bodyX + padX, bottom - bodyH + padY);
    for (TextBlock block : std::as_const(c.texts)) {
        BubbleText::translate(block, origin);
        l.texts.append(block);
    }
    for (CheckCircle check : std::as_const(c.checks)) {
        check.rect.translate(origin);
        l.checks.append(check);
    }
    for (ImageCell cell : std::as_const(c.images)) {
        cell.rect.translate(origin);
        l.images.append(cell);
    }
    if (c.link) {
        LinkCard card = *c.link;
        for (QRectF *r : {&card.rect, &card.thumbnailRect, &card.textColumnRect, &card.headingRect,
                          &card.descriptionRect, &card.addressRect}) {
            if (!r->isNull())
                r->translate(origin);
        }
        l.link = card;
    }
    for (FileRow row : std::as_const(c.files)) {
        for (QRectF *r : {&row.rect, &row.iconRect, &row.nameRect, &row.sizeRect})
            r->translate(origin);
        l.files.append(row);
    }
    if (!c.title.isEmpty()) {
        l.title = c.title;
        l.titleRect = c.titleRect.translated(origin);
    }
    l.singleImage = c.singleImage;

    // Comments under the bubble, oldest first, on the bubble's side.
    QList<Comment> comments = note.comments;
    std::stable_sort(comments.begin(), comments.end(),
                     [](const Comment &a, const Comment &b) { return a.timestamp < b.timestamp; });
    qreal y = top + viewH;
    const qreal chipTextMax = std::max<qreal>(1, columnWidth - 8 - 20);
    for (const Comment &comment : std::as_const(comments)) {
        y += 4;
        CommentChip chip;
        chip.commentId = comment.id;
        chip.text = comment.content;
        const qreal w = BubbleText::textWidth(chip.text, fonts.comment, chipTextMax);
        if (chip.text.contains(QLatin1Char('\n')) || chip.text.contains(QChar::LineSeparator))
            need.limited = true;
        else
            need.fits(std::ceil(QFontMetricsF(fonts.comment).horizontalAdvance(chip.text)) + 1, chipTextMax,
                      columnWidth - chipTextMax);
        const qreal h = BubbleText::textHeight(chip.text, fonts.comment, chipTextMax, 10000);
        const qreal x = reply ? columnLeft + 4 : columnRight - 4 - (w + 20);
        chip.rect = QRectF(x, y, w + 20, h + 12);
        chip.textRect = QRectF(x + 10, y + 6, w, h);
        l.comments.append(chip);
        y += h + 12;
    }
    const qreal stackBottom = y;
    // Aligned at the bottom of the bubble, not of the comments under it: the
    // mark selects the note, and stands beside it.
    if (in.selectionMode)
        l.selectionMarkRect = QRectF(listMargin, std::max(top, bottom - 10 - selectionMark), selectionMark,
                                     selectionMark);
    l.height = int(std::ceil(stackBottom + (reply ? 15 : 5) + rowGap / 2));
    l.width = in.width;
    // The row's width less the column's: the margins, the side kept free and
    // the selection marks, as above.
    const qreal fromColumn = in.width - columnWidth;
    const qreal narrowest = std::ceil(need.content + fromColumn);
    if (!need.limited && columnWidth > 1 && contentMax > 1 && contentRight > contentLeft + 1 && narrowest <= in.width)
        l.heldFromWidth = int(narrowest);
    return l;
}

std::optional<MessageBubbleLayout> MessageBubbleLayout::atWidth(int width) const
{
    if (width == this->width)
        return *this;
    if (width < heldFromWidth)
        return std::nullopt;
    MessageBubbleLayout l = *this;
    l.width = width;
    // A reply stands at the left edge's column, which a width does not move.
    if (isReply)
        return l;
    const QPointF by(width - this->width, 0);
    for (QRectF *r : {&l.bubbleRect, &l.timeRect})
        r->translate(by);
    if (!l.titleRect.isNull())
        l.titleRect.translate(by);
    for (TextBlock &block : l.texts)
        BubbleText::translate(block, by);
    for (CheckCircle &check : l.checks)
        check.rect.translate(by);
    for (ImageCell &cell : l.images)
        cell.rect.translate(by);
    if (l.link) {
        for (QRectF *r : {&l.link->rect, &l.link->thumbnailRect, &l.link->textColumnRect, &l.link->headingRect,
                          &l.link->descriptionRect, &l.link->addressRect}) {
            if (!r->isNull())
                r->translate(by);
        }
    }
    for (FileRow &row : l.files) {
        for (QRectF *r : {&row.rect, &row.iconRect, &row.nameRect, &row.sizeRect})
            r->translate(by);
    }
    for (CommentChip &chip : l.comments) {
        chip.rect.translate(by);
        chip.textRect.translate(by);
    }
    return l;
}

QList<QRectF> MessageBubbleLayout::partRects() const
{
    QList<QRectF> rects{bubbleRect, timeRect};
    if (!titleRect.isNull())
        rects.append(titleRect);
    if (selectionMarkRect)
        rects.append(*selectionMarkRect);
    for (const TextBlock &t : texts) {
        rects.append(t.rect);
        if (t.badge)
            rects << t.badgeIconRect << t.badgeTextRect;
    }
    for (const CheckCircle &c : checks)
        rects.append(c.rect);
    for (const ImageCell &c : images)
        rects.append(c.rect);
    if (link)
        rects << link->rect << link->thumbnailRect << link->textColumnRect;
    for (const FileRow &f : files)
        rects.append(f.rect);
    for (const CommentChip &c : comments)
        rects.append(c.rect);
    return rects;
}

MessageBubbleLayout::Part MessageBubbleLayout::partAt(const QPointF &p) const
{
    using Kind = Part::Kind;
    if (selectionMarkRect && selectionMarkRect->contains(p))
        return {Kind::selectionMark, -1, {}};
    for (const auto &check : checks) {
        if (check.rect.contains(p))
            return {Kind::checkCircle, check.lineIndex, {}};
    }
    for (const auto &cell : images) {
        if (cell.rect.contains(p))
            return {Kind::imageCell, cell.index, {}};
    }
    if (link && link->textColumnRect.contains(p))
        return {Kind::linkCard, -1, {}};
    for (int i = 0; i < texts.size(); ++i) {
        if (texts.at(i).rect.contains(p))
            return {Kind::text, i, {}};
    }
    for (int i = 0; i < files.size(); ++i) {
        if (files.at(i).rect.contains(p))
            return {Kind::fileRow, i, {}};
    }
    for (const auto &chip : comments) {
        if (chip.rect.contains(p))
            return {Kind::comment, -1, chip.commentId};
    }
    if (bubbleRect.contains(p) || timeRect.contains(p))
        return {Kind::bubble, -1, {}};
    return {};
}
