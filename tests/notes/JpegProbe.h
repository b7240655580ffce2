#pragma once

#include <QByteArray>
#include <QSize>

// What a test can read back from JPEG bytes.
namespace JpegProbe {

// The picture's size, invalid when the bytes are not a JPEG.
QSize size(const QByteArray &bytes);

// The first value of the first quantisation table: libjpeg derives it from the
// encoder's quality (2 at quality 95, 8 at 75, 10 at 70). 0 when there is none.
int dcQuantizer(const QByteArray &bytes);

// Encodes a test picture: a gradient over the upper half, the rest white or,
// with transparent, fully transparent.
QByteArray picture(int width, int height, const char *format, bool transparent = false);

} // namespace JpegProbe
