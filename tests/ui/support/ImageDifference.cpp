#include "ImageDifference.h"

#include <algorithm>

ImageDifference ImageDifference::between(const QImage &a, const QImage &b)
{
    ImageDifference found;
    if (a.isNull() || b.isNull() || a.size() != b.size()) {
        found.pixels = std::max(1, a.width() * a.height());
        return found;
    }
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < left.height(); ++y) {
        const auto *l = reinterpret_cast<const QRgb *>(left.constScanLine(y));
        const auto *r = reinterpret_cast<const QRgb *>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x) {
            if (l[x] != r[x] && found.pixels++ == 0)
                found.first = QPoint(x, y);
        }
    }
    return found;
}

QString ImageDifference::text() const
{
    if (pixels == 0)
        return {};
    return QStringLiteral("%1 pixels differ, the first at (%2, %3)").arg(pixels).arg(first.x()).arg(first.y());
}
