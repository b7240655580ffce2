#include "ui/timeline/MessageBubbleLayout.h"

#include "model/EventLine.h"
#include "notes/previewhelper/LinkPreviewText.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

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

// Whether a line starting with "*" opens a block (a list item "* x" or a rule
// "***", "* * *") rather than emphasis ("**Summarise**", "*this*").
bool starOpensBlock(const QString &line)
{
    if (line.size() < 2 || line.at(1).isSpace())
        return true;
    for (const QChar c : line) {
        if (c != QLatin1Char('*') && !c.isSpace())
            return false;
    }
    return true;
}

// Replies use inline Markdown only: emphasis, code spans and links render, but a
// line that starts with "#", "-", "* ", "1." or four blanks stays the text it
// is, and every line break stays a line break.
QString inlineOnlyMarkdown(const QString &text)
{
    static const QString blockStarts = QStringLiteral("#>-+=|~`");
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        int lead = 0;
        while (lead < line.size() && (line.at(lead) == QLatin1Char(' ') || line.at(lead) == QLatin1Char('\t')))
            ++lead;
        QString rest = line.mid(lead);
        if (!rest.isEmpty()) {
            int digits = 0;
            while (digits < rest.size() && rest.at(digits).isDigit())
                ++digits;
            if (blockStarts.contains(rest.at(0)) || (rest.at(0) == QLatin1Char('*') && starOpensBlock(rest)))
                rest.prepend(QLatin1Char('\\'));
            else if (digits > 0 && digits < rest.size()
                     && (rest.at(digits) == QLatin1Char('.') || rest.at(digits) == QLatin1Char(')')))
                rest.insert(digits, QLatin1Char('\\'));
        }
        // Leading blanks as no-break spaces, so they are neither code nor dropped;
        // an empty line as one, so it is not a paragraph break.
        line = QString(lead, QChar(0x00A0)) + rest;
        if (line.isEmpty())
            line = QString(QChar(0x00A0));
    }
    return lines.join(QStringLiteral("\\\n"));
}

struct Size {
    qreal w = 0;
    qreal h = 0;
};

// How wide the content must be to come out as laid out: the widest of the
// natural widths of its parts, in the terms of the content's width limit.
// Past it a wider row changes nothing but where the bubble stands; a part cut
// or wrapped at its limit ties the layout to that width.
struct WidthNeed {
    qreal content = 0;
    bool limited = false;
    // A part `natural` wide laid out within `limit`, which is the content's
    // limit less `offset`.
    void fits(qreal natural, qreal limit, qreal offset = 0)
    {
        if (natural > limit)
            limited = true;
        content = std::max(content, natural + offset);
    }
};

// Whether a laid-out document's lines owe nothing to its width: none was
// wrapped there, and none stands against its right edge.
bool wrapsNoLine(const QTextDocument &doc)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        // Right-to-left lines stand at the document's right edge, which is its width.
        const QTextLayout *layout = block.layout();
        if (!layout || layout->lineCount() > block.text().count(QChar::LineSeparator) + 1
            || block.textDirection() == Qt::RightToLeft)
            return false;
    }
    return true;
}

std::shared_ptr<QTextDocument> makeDocument(const QString &text, bool markdown, bool struck, qreal maxWidth,
                                            const QFont &font)
{
    auto doc = std::make_shared<QTextDocument>();
    doc->setDocumentMargin(0);
    doc->setDefaultFont(font);
    doc->setUndoRedoEnabled(false);
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    if (markdown)
        doc->setMarkdown(
            inlineOnlyMarkdown(text),
            QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
    else
        doc->setPlainText(text);
    {
        // The body font over every character, whatever the Markdown asked for;
        // links stay links, and bold stays bold, a step above the body weight.
        QTextCharFormat format;
        format.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
        format.setFontFamilies(font.families());
        if (struck)
            format.setFontStrikeOut(true);
        QTextCharFormat strong = format;
        format.setFontWeight(font.weight());
        strong.setFontWeight(std::max<int>(font.weight(), QFont::Bold));
        // Read first: merging formats splits and joins the fragments walked over.
        struct Run {
            int start;
            int end;
            bool bold;
        };
        QList<Run> runs;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                runs.append({fragment.position(), fragment.position() + fragment.length(),
                             markdown && fragment.charFormat().fontWeight() > QFont::Normal});
            }
        }
        QTextCursor all(doc.get());
        all.select(QTextCursor::Document);
        all.mergeCharFormat(format);
        for (const Run &run : std::as_const(runs)) {
            if (!run.bold)
                continue;
            QTextCursor part(doc.get());
            part.setPosition(run.start);
            part.setPosition(run.end, QTextCursor::KeepAnchor);
            part.mergeCharFormat(strong);
        }
    }
    // The lines keep their shaped glyphs once laid out: without it every paint
    // shapes every line of every bubble on screen again.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
    doc->setTextWidth(std::max<qreal>(1, maxWidth));
    return doc;
}

Size documentSize(const QTextDocument &doc, qreal maxWidth)
{
    return {std::min(maxWidth, std::ceil(doc.idealWidth())), std::ceil(doc.size().height())};
}

// The height painting the text takes, at most `maxLines` lines of it. Lines
// are whole, the last one's descent included: the font's line spacing times
// the lines falls short of the lines as laid out, and painting clipped to
// that cut the descenders off the last line.
// `wrap`: the flags painting wraps the text with.
qreal textHeight(const QString &text, const QFont &font, qreal width, int maxLines, int wrap = Qt::TextWordWrap)
{
    const QFontMetricsF metrics(font);
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 1e6), wrap, text);
    if (bounds.height() <= metrics.lineSpacing() * maxLines)
        return bounds.height();
    const QString shown = NoteDisplay::boundedLines(text, font, int(width), maxLines).join(QChar::LineSeparator);
    return metrics.boundingRect(QRectF(0, 0, width, 1e6), wrap, shown).height();
}

qreal textWidth(const QString &text, const QFont &font, qreal width)
{
    const QFontMetricsF metrics(font);
    return std::min(width, std::ceil(metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).width()));
}

// A text block: the optional badge row, then the text.
struct BlockResult {
    MessageBubbleLayout::TextBlock block;
    Size size;
};

BlockResult textBlock(const QString &text, bool struck, bool reply, qreal maxWidth,
                      const MessageBubbleLayout::Fonts &fonts, WidthNeed *need = nullptr, qreal offset = 0)
{
    BlockResult r;
    const NoteDisplay::Badge badge = NoteDisplay::parseBadge(text);
    qreal y = 0;
    qreal width = 0;
    if (badge.name) {
        const QFontMetricsF metrics(fonts.badge);
        const qreal rowHeight = std::max<qreal>(12, metrics.height());
        const qreal naturalName = std::ceil(metrics.horizontalAdvance(*badge.name));
        const qreal nameWidth = std::min(maxWidth - 16, naturalName);
        if (need)
            need->fits(16 + naturalName, maxWidth, offset);
        r.block.badge = badge.name;
        r.block.badgeIconRect = QRectF(0, (rowHeight - 12) / 2, 12, 12);
        r.block.badgeTextRect = QRectF(16, 0, std::max<qreal>(0, nameWidth), rowHeight);
        width = 16 + nameWidth;
        y = rowHeight + 4;
    }
    r.block.document = makeDocument(badge.shownText, reply, struck, maxWidth, fonts.body);
    const Size shown = documentSize(*r.block.document, maxWidth);
    if (need) {
        // A pixel to spare: a line that just fits may wrap at its very width.
        need->fits(std::ceil(r.block.document->idealWidth()) + 1, maxWidth, offset);
        if (!wrapsNoLine(*r.block.document))
            need->limited = true;
    }
    r.block.rect = QRectF(0, y, shown.w, shown.h);
    r.block.struck = struck;
    r.size = {std::max(width, shown.w), y + shown.h};
    return r;
}

void translate(MessageBubbleLayout::TextBlock &block, QPointF by)
{
    block.rect.translate(by);
    block.badgeIconRect.translate(by);
    block.badgeTextRect.translate(by);
}

// Everything inside the bubble body, at the body's content origin.
struct Content {
    Size size;
    QList<MessageBubbleLayout::TextBlock> texts;
    QList<MessageBubbleLayout::CheckCircle> checks;
    QList<MessageBubbleLayout::ImageCell> images;
    std::optional<MessageBubbleLayout::LinkCard> link;
    QList<MessageBubbleLayout::FileRow> files;
    QRectF titleRect;
    QString title;
    bool singleImage = false;
};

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

// The width pictures take at their full size.
qreal fullPicturesWidth(int count)
{
    if (count <= 0)
        return 0;
    if (count == 1)
        return MessageBubbleLayout::singleImageSide;
    const int columns = NoteDisplay::gridColumns(count, MessageBubbleLayout::maxGridColumns);
    return columns * MessageBubbleLayout::gridCell + (columns - 1) * MessageBubbleLayout::gridSpacing;
}

qreal picturesWidth(int count, qreal maxWidth)
{
    if (count <= 0)
        return 0;
    const qreal side = pictureSide(count, maxWidth);
    if (count == 1)
        return side;
    const int columns = NoteDisplay::gridColumns(count, MessageBubbleLayout::maxGridColumns);
    return columns * side + (columns - 1) * MessageBubbleLayout::gridSpacing;
}

Size imagePart(Content &c, qreal top, int count, const QSet<int> &undecodable, bool reply, qreal contentWidth,
               qreal maxWidth)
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

void textContent(Content &c, const Note &note, const MessageBubbleLayout::Input &in, bool reply, qreal maxWidth,
                 const MessageBubbleLayout::Fonts &fonts, WidthNeed &need)
{
    // Both parts are measured first: the body's alignment needs its full width.
    std::optional<BlockResult> text;
    if (!note.content.isEmpty())
        text = textBlock(note.content, false, reply, maxWidth, fonts, &need);
    need.fits(fullPicturesWidth(in.imageCount), maxWidth);
    Content images;
    const qreal imageTop = text ? text->size.h + 6 : 0;
    const qreal width = std::max(text ? text->size.w : 0, picturesWidth(in.imageCount, maxWidth));
    const Size imageSize = imagePart(images, imageTop, in.imageCount, in.undecodableImages, reply, width, maxWidth);
    if (text) {
        translate(text->block, QPointF(reply ? 0 : width - text->size.w, 0));
        c.texts.append(text->block);
    }
    c.images = images.images;
    c.singleImage = images.singleImage;
    const qreal height = imageSize.h > 0 ? imageTop + imageSize.h : (text ? text->size.h : 0);
    c.size = {width, height};
}

void eventContent(Content &c, const Note &note, bool reply, qreal maxWidth, const MessageBubbleLayout::Fonts &fonts,
                  WidthNeed &need)
{
    if (!NoteDisplay::hasText(note))
        return; // an empty bubble, even with a title
    qreal y = 0;
    qreal width = 0;
    if (note.eventTitle && !note.eventTitle->isEmpty()) {
        c.title = *note.eventTitle;
        // A title wraps where painting wraps it: its layout holds at its width only.
        need.limited = true;
        const qreal h = textHeight(c.title, fonts.title, maxWidth, 1000);
        const qreal w = textWidth(c.title, fonts.title, maxWidth);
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
        BlockResult block = textBlock(line.content, line.isCompleted, reply, textMax, fonts, &need, maxWidth - textMax);
        block.block.lineIndex = line.lineIndex;
        translate(block.block, QPointF(MessageBubbleLayout::checkCircle + 8, y + 2));
        c.checks.append({QRectF(0, y, MessageBubbleLayout::checkCircle, MessageBubbleLayout::checkCircle),
                         line.lineIndex, line.isCompleted});
        c.texts.append(block.block);
        width = std::max(width, MessageBubbleLayout::checkCircle + 8 + block.size.w);
        y += std::max<qreal>(MessageBubbleLayout::checkCircle, block.size.h + 2);
    }
    c.size = {width, y};
}

void linkCard(Content &c, const Note &note, qreal maxWidth, const MessageBubbleLayout::Fonts &fonts, WidthNeed &need)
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
    const qreal headingW = textWidth(card.heading, fonts.cardHeading, columnMax);
    const qreal headingH = textHeight(card.heading, fonts.cardHeading, columnMax, 3);
    qreal columnW = headingW;
    qreal descriptionH = 0;
    if (!card.description.isEmpty()) {
        columnW = std::max(columnW, textWidth(card.description, fonts.cardDescription, columnMax));
        descriptionH = textHeight(card.description, fonts.cardDescription, columnMax, 3);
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

void fileRows(Content &c, const Note &note, qreal maxWidth, const MessageBubbleLayout::Fonts &fonts, WidthNeed &need)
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
        const qreal nameH = textHeight(row.name, fonts.fileName, textMax, 3, Qt::TextWrapAnywhere);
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
    return textBlock(note.content, false, NoteDisplay::isReply(note), maxWidth, fonts).block;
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

    Content c;
    WidthNeed need;
    switch (l.kind) {
    case NoteDisplay::Kind::text:
        textContent(c, note, in, reply, contentMax, fonts, need);
        break;
    case NoteDisplay::Kind::event:
        eventContent(c, note, reply, contentMax, fonts, need);
        break;
    case NoteDisplay::Kind::link:
        if (NoteDisplay::hasUsableLink(note))
            linkCard(c, note, contentMax, fonts, need);
        else if (NoteDisplay::hasText(note))
            textContent(c, note, Input{in.width, 0, {}, in.selectionMode, in.zone}, reply, contentMax, fonts, need);
        break;
    case NoteDisplay::Kind::image:
        need.fits(fullPicturesWidth(in.imageCount), contentMax);
        c.size = imagePart(c, 0, in.imageCount, in.undecodableImages, reply, picturesWidth(in.imageCount, contentMax),
                           contentMax);
        break;
    case NoteDisplay::Kind::file:
        fileRows(c, note, contentMax, fonts, need);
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
        translate(block, origin);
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
        const qreal w = textWidth(chip.text, fonts.comment, chipTextMax);
        if (chip.text.contains(QLatin1Char('\n')) || chip.text.contains(QChar::LineSeparator))
            need.limited = true;
        else
            need.fits(std::ceil(QFontMetricsF(fonts.comment).horizontalAdvance(chip.text)) + 1, chipTextMax,
                      columnWidth - chipTextMax);
        const qreal h = textHeight(chip.text, fonts.comment, chipTextMax, 10000);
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
        translate(block, by);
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
