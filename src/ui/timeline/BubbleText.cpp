#include "ui/timeline/BubbleText.h"

#include "ui/timeline/NoteDisplay.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace {

using Size = BubbleText::Size;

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

} // namespace

qreal BubbleText::textHeight(const QString &text, const QFont &font, qreal width, int maxLines, int wrap)
{
    const QFontMetricsF metrics(font);
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 1e6), wrap, text);
    if (bounds.height() <= metrics.lineSpacing() * maxLines)
        return bounds.height();
    const QString shown = NoteDisplay::boundedLines(text, font, int(width), maxLines).join(QChar::LineSeparator);
    return metrics.boundingRect(QRectF(0, 0, width, 1e6), wrap, shown).height();
}

qreal BubbleText::textWidth(const QString &text, const QFont &font, qreal width)
{
    const QFontMetricsF metrics(font);
    return std::min(width, std::ceil(metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).width()));
}

BubbleText::BlockResult BubbleText::textBlock(const QString &text, bool struck, bool reply, qreal maxWidth,
                                              const MessageBubbleLayout::Fonts &fonts, WidthNeed *need, qreal offset)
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

void BubbleText::translate(MessageBubbleLayout::TextBlock &block, QPointF by)
{
    block.rect.translate(by);
    block.badgeIconRect.translate(by);
    block.badgeTextRect.translate(by);
}
