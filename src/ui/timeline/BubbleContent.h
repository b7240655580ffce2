#pragma once

#include "ui/timeline/BubbleText.h"
#include "ui/timeline/MessageBubbleLayout.h"

#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>

#include <optional>

// Everything inside the bubble body, at the body's content origin, laid out for
// each kind of note: a text with its pictures, a checklist with its title, a
// link card, file rows, or pictures alone.
struct BubbleContent {
    BubbleText::Size size;
    QList<MessageBubbleLayout::TextBlock> texts;
    QList<MessageBubbleLayout::CheckCircle> checks;
    QList<MessageBubbleLayout::ImageCell> images;
    std::optional<MessageBubbleLayout::LinkCard> link;
    QList<MessageBubbleLayout::FileRow> files;
    QRectF titleRect;
    QString title;
    bool singleImage = false;

    using WidthNeed = BubbleText::WidthNeed;

    static void textContent(BubbleContent &c, const Note &note, const MessageBubbleLayout::Input &in, bool reply,
                            qreal maxWidth, const MessageBubbleLayout::Fonts &fonts, WidthNeed &need);
    static void eventContent(BubbleContent &c, const Note &note, bool reply, qreal maxWidth,
                             const MessageBubbleLayout::Fonts &fonts, WidthNeed &need);
    static void linkCard(BubbleContent &c, const Note &note, qreal maxWidth, const MessageBubbleLayout::Fonts &fonts,
                         WidthNeed &need);
    static void fileRows(BubbleContent &c, const Note &note, qreal maxWidth, const MessageBubbleLayout::Fonts &fonts,
                         WidthNeed &need);

    // The width pictures take at their full size.
    static qreal fullPicturesWidth(int count);
    static qreal picturesWidth(int count, qreal maxWidth);
    // The picture cells `count` pictures take below `top`, those that do not
    // decode left out; on the reply's side of `contentWidth`.
    static BubbleText::Size imagePart(BubbleContent &c, qreal top, int count, const QSet<int> &undecodable, bool reply,
                                      qreal contentWidth, qreal maxWidth);
};
