// Shapes painted in bands of device rows come out pixel for pixel as painted
// in one piece: at whole and fractional positions, at every pixel ratio, with
// blended edges, a clip path and a scaled picture.

#include "ui/timeline/RasterBands.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QtTest>

namespace {

enum class Shape { translucentRoundedRect, outlinedRoundedRect, pictureInRoundedClip, capsule };

QImage noise(const QSize &size, qreal dpr)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate() | 0xff000000;
    }
    image.setDevicePixelRatio(dpr);
    return image;
}

void paintShape(QPainter &painter, Shape shape, const QRectF &rect)
{
    switch (shape) {
    case Shape::translucentRoundedRect:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 40, 40, 30));
        painter.drawRoundedRect(rect, 10, 10);
        break;
    case Shape::outlinedRoundedRect:
        painter.setPen(QPen(QColor(0x5f, 0x9a, 0x5f), 1));
        painter.setBrush(QColor(51, 89, 51));
        painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
        break;
    case Shape::pictureInRoundedClip: {
        QImage picture(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
        }
        QPainterPath clip;
        clip.addRoundedRect(rect, 8, 8);
        painter.setClipPath(clip, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect.adjusted(-7.3, 0, 7.3, 0), picture);
        break;
    }
    case Shape::capsule:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(120, 120, 128, 38));
        painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
        break;
    }
}

QImage painted(Shape shape, const QRectF &rect, qreal dpr, bool inBands)
{
    QImage image = noise(QSize(420, 520) * dpr, dpr);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // As a widget paints its exposed part: under a clip, moved to the row.
    painter.setClipRect(QRect(0, 9, 420, 480));
    painter.translate(3, 11);
    const qreal radius = shape == Shape::capsule ? rect.height() / 2 : 18;
    if (inBands) {
        paintInRasterBands(painter, rect, radius, [&] {
            painter.save();
            paintShape(painter, shape, rect);
            painter.restore();
        });
    } else {
        paintShape(painter, shape, rect);
    }
    return image;
}

} // namespace

class TestRasterBands : public QObject
{
    Q_OBJECT

private slots:
    void bandsPaintWhatOnePiecePaints_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<qreal>("dpr");
        const QRectF tall(20.4, 15.3, 301.7, 433.6);
        const QRectF whole(20, 15, 300, 200);
        const QRectF chip(31.6, 40.2, 180.3, 21.7);
        for (const qreal dpr : {1.0, 2.0, 1.25}) {
            const QByteArray at = "@" + QByteArray::number(dpr);
            QTest::newRow("translucent, fractional " + at) << Shape::translucentRoundedRect << tall << dpr;
            QTest::newRow("translucent, whole pixels " + at) << Shape::translucentRoundedRect << whole << dpr;
            QTest::newRow("outlined " + at) << Shape::outlinedRoundedRect << tall << dpr;
            QTest::newRow("picture in a rounded clip " + at) << Shape::pictureInRoundedClip << tall << dpr;
            QTest::newRow("small capsule " + at) << Shape::capsule << chip << dpr;
            QTest::newRow("past the clip " + at) << Shape::translucentRoundedRect << tall.translated(0, 80) << dpr;
        }
    }

    void bandsPaintWhatOnePiecePaints()
    {
        QFETCH(Shape, shape);
        QFETCH(QRectF, rect);
        QFETCH(qreal, dpr);
        const QImage whole = painted(shape, rect, dpr, false);
        QVERIFY(whole != noise(whole.size(), dpr));
        QCOMPARE(painted(shape, rect, dpr, true), whole);
    }

    // Under a rotation the shape is painted once, as it is.
    void rotatedPaintsOnce()
    {
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.rotate(10);
        int paints = 0;
        paintInRasterBands(painter, QRectF(10, 10, 100, 150), 10, [&] { ++paints; });
        QCOMPARE(paints, 1);
    }
};

QTEST_MAIN(TestRasterBands)
#include "TestRasterBands.moc"
