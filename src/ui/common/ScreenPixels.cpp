#include "ui/common/ScreenPixels.h"

#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace ScreenPixels {

QImage shown(const QWidget *widget)
{
    const QWidget *top = widget->window();
    QScreen *screen = top->screen();
    if (!screen || !top->windowHandle())
        return {};
    const QPoint at = widget->mapTo(top, QPoint(0, 0));
    return screen->grabWindow(top->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool blank(const QImage &image)
{
    if (image.isNull())
        return true;
    const QRgb ground = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] != ground)
                return false;
        }
    }
    return true;
}

} // namespace ScreenPixels
