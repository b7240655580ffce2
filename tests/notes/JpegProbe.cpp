#include "JpegProbe.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>

namespace JpegProbe {

QSize size(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.format() == "jpeg" ? reader.size() : QSize();
}

int dcQuantizer(const QByteArray &bytes)
{
    // Segments after SOI: FF, marker, 2-byte big-endian length (counting itself).
    qsizetype at = 2;
    while (at + 4 < bytes.size() && uchar(bytes[at]) == 0xFF) {
        const uchar marker = uchar(bytes[at + 1]);
        const int length = (uchar(bytes[at + 2]) << 8) | uchar(bytes[at + 3]);
        if (marker == 0xDB && at + 5 < bytes.size()) {
            const bool sixteenBit = (uchar(bytes[at + 4]) >> 4) != 0;
            return sixteenBit ? (uchar(bytes[at + 5]) << 8) | uchar(bytes[at + 6]) : uchar(bytes[at + 5]);
        }
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return 0;
}

QByteArray picture(int width, int height, const char *format, bool transparent)
{
    QImage image(width, height, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(transparent ? Qt::transparent : Qt::white);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(QRect(0, 0, width, height / 2), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace JpegProbe
