#pragma once

#include <QColor>

// The fixed colours of the product's own drawing (bubbles, captions, the image
// viewer), in one place so light and dark stay consistent. Palette roles cover the
// rest; these are the colours the palette has no role for.
class AppColors
{
public:
    // The user's own notes.
    static QColor userBubble(bool dark);
    // Replies, link and file notes.
    static QColor neutralBubble(bool dark);
    static QColor bubbleText(bool dark);
    // Check marks, highlight outlines, selection marks.
    static QColor accent(bool dark);
    // The platform's middle grey: open check circles, times of day.
    static QColor systemGray();
    // Captions, file sizes, comment text; also the tint under day labels and chips.
    static QColor secondaryText(bool dark);
    // Addresses on link cards.
    static QColor linkBlue(bool dark);
    // Behind a selected stretch of bubble text.
    static QColor textSelection(bool dark);
    static QColor imageViewerBackground();
    static QColor imageViewerForeground();

    // `color` with its alpha set to `opacity` (0..1) of what it was.
    static QColor withOpacity(QColor color, qreal opacity);
};
