#pragma once

#include <QColor>
#include <QPalette>
#include <QStringList>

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
    // Of the bubble text, for a done checklist line: faded, still readable.
    static constexpr qreal doneTextOpacity = 0.7;
    // Around a bubble where its fill alone does not stand off the window; invalid
    // where none is drawn.
    static QColor bubbleOutline(bool dark, bool neutral);
    // Check marks, highlight outlines, selection marks.
    static QColor accent(bool dark);
    // The platform's middle grey: open check circles.
    static QColor systemGray();
    // Captions, file sizes, comment text, times of day; also the tint under day
    // labels and chips.
    static QColor secondaryText(bool dark);
    // Addresses on link cards.
    static QColor linkBlue(bool dark);
    // Behind a selected stretch of bubble text.
    static QColor textSelection(bool dark);
    static QColor imageViewerBackground();
    static QColor imageViewerForeground();
    // Under the viewer's buttons: a darkening of whatever the picture shows
    // there, dark enough for the white button and light enough for a black picture.
    static QColor imageViewerControlBackdrop();
    // Under the image viewer's buttons and the About page's icon.
    static QColor dropShadow();

    // Ticks, knobs and symbols drawn on an accent or category fill.
    static QColor onAccent();
    // Text on a button filled with `fill`: black or white, whichever reads better.
    static QColor textOn(const QColor &fill);
    // Under the check mark of the chosen category colour.
    static QColor markShadow();
    // The chosen day of the calendar, the same blue in light and dark.
    static QColor selectedDay();
    // The numbers of today and of days with notes: the accent, deeper in light
    // and lighter in dark, to read on the sidebar and on today's tint.
    static QColor markedDay(bool dark);
    // Open check circles in search results.
    static QColor inactiveGray();
    // Days outside the month shown: greyed, yet readable on the sidebar.
    static QColor otherMonthDay(bool dark);
    // A sidebar row chosen: its tint, laid over the sidebar, and its note count on it.
    static QColor selectedRowFill(const QPalette &palette);
    static QColor selectedRowCount(const QPalette &palette);
    // Addresses under a link's title in search results.
    static QColor resultLink();

    // Settings cards: the body and the header row, laid over the window colour.
    static QColor cardBody(const QPalette &palette);
    static QColor cardHeader(const QPalette &palette);

    // Status marks of the settings pages: ready or default (text too: readable on
    // a card header), delete, needs attention.
    static QColor successGreen(bool dark);
    static QColor destructiveRed();
    static QColor warningOrange();
    // A warning's words: the orange, deepened in light to read on the window.
    static QColor warningText(bool dark);
    // The triangle beside them: the orange where it stands out, deepened in light.
    static QColor warningSymbol(bool dark);
    // The voice button while recording, and the level bars from quiet to loud.
    static QColor recordingRed();
    static QColor levelLow();
    static QColor levelMiddle();
    static QColor levelHigh();

    // The colours a category can take, as stored ("#RRGGBB"), in the order offered;
    // a new category starts with the default.
    static const QStringList &categoryColors();
    static QString defaultCategoryColor();

    // The WCAG contrast ratio of two opaque colours, 1 to 21. Text wants 4.5,
    // control edges and chosen states 3.
    static qreal contrast(const QColor &a, const QColor &b);
    static constexpr qreal minimumTextContrast = 4.5;
    static constexpr qreal minimumEdgeContrast = 3.0;
    // `top`, with its alpha, painted over the opaque `below`.
    static QColor over(const QColor &top, const QColor &below);
    // `edge` where a `fill` would not stand off `background` by itself, else invalid.
    static QColor outlineFor(const QColor &fill, const QColor &background, const QColor &edge);

    // `color` with its alpha set to `opacity` (0..1) of what it was.
    static QColor withOpacity(QColor color, qreal opacity);
};
