#pragma once

#include "ui/timeline/MessageBubbleLayout.h"

#include <QFont>
#include <QPointF>
#include <QString>

#include <algorithm>

// The texts of a bubble, laid out and measured: a note's text as a document
// (a reply's inline Markdown rendered, the body font over every character)
// with its prompt badge, and plain texts as painting wraps them. Each part
// also tells how wide the content must be for its layout to hold.
class BubbleText
{
public:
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

    // A text block: the optional badge row, then the text.
    struct BlockResult {
        MessageBubbleLayout::TextBlock block;
        Size size;
    };

    static BlockResult textBlock(const QString &text, bool struck, bool reply, qreal maxWidth,
                                 const MessageBubbleLayout::Fonts &fonts, WidthNeed *need = nullptr, qreal offset = 0);
    // The height painting the text takes, at most `maxLines` lines of it. Lines
    // are whole, the last one's descent included: the font's line spacing times
    // the lines falls short of the lines as laid out, and painting clipped to
    // that cut the descenders off the last line.
    // `wrap`: the flags painting wraps the text with.
    static qreal textHeight(const QString &text, const QFont &font, qreal width, int maxLines,
                            int wrap = Qt::TextWordWrap);
    static qreal textWidth(const QString &text, const QFont &font, qreal width);
    static void translate(MessageBubbleLayout::TextBlock &block, QPointF by);
};
