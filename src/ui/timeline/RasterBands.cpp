#include "ui/timeline/RasterBands.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// Under the raster engine's threshold of spans per fill: a straight row of a
// shape with blended edges is three spans; a row through a rounded corner may
// be a few dozen.
constexpr int straightRows = 24;
constexpr int cornerRows = 3;

} // namespace

void paintInRasterBands(QPainter &painter, const QRectF &area, qreal cornerRadius, const std::function<void()> &paint)
{
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || area.isEmpty()) {
        paint();
        return;
    }
    const QRectF onDevice = device.mapRect(area);
    const int top = int(std::floor(onDevice.top()));
    const int bottom = int(std::ceil(onDevice.bottom()));
    const int corner = int(std::ceil(cornerRadius * std::abs(device.m22()))) + 1;
    const QTransform back = device.inverted();
    for (int y = top; y < bottom;) {
        int rows = cornerRows;
        if (y >= top + corner && y < bottom - corner)
            rows = std::min(straightRows, bottom - corner - y);
        rows = std::max(1, std::min(rows, bottom - y));
        const QRectF band(std::floor(onDevice.left()) - 1, y, std::ceil(onDevice.width()) + 3, rows);
        painter.save();
        painter.setClipRect(back.mapRect(band), Qt::IntersectClip);
        paint();
        painter.restore();
        y += rows;
    }
}
