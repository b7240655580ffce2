#pragma once

#include <QProxyStyle>

// Fusion, with the edges of check boxes, radio buttons and line edits drawn in
// the palette's control-edge colour (Mid). Fusion derives them from the window
// colour, a shade off it: an unticked box or an empty field all but vanished on
// a sheet, at 1.1:1 in dark and 2:1 in light, where an edge wants 3:1.
class ControlEdgeStyle : public QProxyStyle
{
    Q_OBJECT

public:
    ControlEdgeStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};
