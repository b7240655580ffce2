#pragma once

#include <QHash>
#include <QList>
#include <QPalette>
#include <QProxyStyle>

// Fusion, with the edges of check boxes, radio buttons and line edits drawn in
// the palette's control-edge colour (Mid). Fusion derives them from the window
// colour, a shade off it: an unticked box or an empty field all but vanished on
// a sheet, at 1.1:1 in dark and 2:1 in light, where an edge wants 3:1.
//
// Controls are handed to Fusion with one palette object per set of colours.
// Fusion names its cached control pixmaps after the palette's identity, not its
// colours, and every widget polished or re-themed gets a palette object of its
// own; Qt's pixmap cache keeps the name of every pixmap it ever dropped, so the
// names of palettes never drawn again piled up for as long as the application ran.
class ControlEdgeStyle : public QProxyStyle
{
    Q_OBJECT

public:
    ControlEdgeStyle();

    using QProxyStyle::polish;
    void polish(QWidget *widget) override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;

    // The palette the controls of `palette` are drawn with: the same colours and
    // colour group, and the same identity for every palette of those colours.
    QPalette sharedPalette(const QPalette &palette) const;

private:
    void drawEdge(PrimitiveElement element, const QStyleOption *option, QPainter *painter) const;

    // A palette's identity, the palette of its colours.
    mutable QHash<qint64, QPalette> m_sharedByKey;
    mutable QList<QPalette> m_shared;
};
