#pragma once

#include <QImage>

class QWidget;

// What the person sees of a widget: its area as its window last put it on the
// screen, read back. A widget's grab() paints it anew and shows what it would
// draw, not what is shown.
namespace ScreenPixels {

// Null when the window has not been put on a screen yet.
QImage shown(const QWidget *widget);

// Nothing drawn: one colour, or no pixels at all.
bool blank(const QImage &image);

} // namespace ScreenPixels
