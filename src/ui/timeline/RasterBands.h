#pragma once

#include <QRectF>

#include <functional>

class QPainter;

// Paints `paint` once per band of a few device rows across `area`, each band
// clipped to its rows. Qt's raster engine hands a fill of more than a few
// dozen spans (a rounded shape or a scaled picture more than a few rows tall)
// to its thread pool and waits for the pool's threads, which on a busy machine
// may not run for milliseconds; a band's fill stays on the painting thread.
// Rows within `cornerRadius` of the top or bottom, where a rounded outline
// breaks a row into many spans, go in thinner bands. The bands meet on whole
// device rows, so the pixels are those of one unbanded paint. Under a rotation
// or shear the area is painted once, as it is.
void paintInRasterBands(QPainter &painter, const QRectF &area, qreal cornerRadius, const std::function<void()> &paint);
