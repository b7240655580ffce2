#include "ui/common/AppColors.h"

#include <algorithm>
#include <cmath>

QColor AppColors::userBubble(bool dark)
{
    return dark ? QColor::fromRgbF(0.2f, 0.35f, 0.2f) : QColor(153, 244, 116);
}

QColor AppColors::neutralBubble(bool dark)
{
    // Lighter than the dark window, and outlined: the near-black grey vanished on it.
    return dark ? QColor(0x2c, 0x2c, 0x2e) : QColor::fromRgbF(0.9f, 0.9f, 0.9f);
}

QColor AppColors::bubbleOutline(bool dark, bool neutral)
{
    if (!dark)
        return {};
    return neutral ? QColor(0x7c, 0x7c, 0x82) : QColor(0x5f, 0x9a, 0x5f);
}

QColor AppColors::bubbleText(bool dark)
{
    return dark ? QColor(Qt::white) : QColor(Qt::black);
}

QColor AppColors::accent(bool dark)
{
    return dark ? QColor(0x0a, 0x84, 0xff) : QColor(0x00, 0x7a, 0xff);
}

QColor AppColors::systemGray()
{
    return QColor(142, 142, 147);
}

QColor AppColors::secondaryText(bool dark)
{
    return dark ? QColor(0xa8, 0xa8, 0xad) : QColor(0x5f, 0x5f, 0x64);
}

QColor AppColors::linkBlue(bool dark)
{
    // Readable on both bubbles, the green one included.
    return dark ? QColor(0x99, 0xcc, 0xff) : QColor(0x00, 0x5e, 0xc4);
}

QColor AppColors::textSelection(bool dark)
{
    return withOpacity(accent(dark), dark ? 0.45 : 0.3);
}

QColor AppColors::imageViewerBackground()
{
    return QColor(Qt::black);
}

QColor AppColors::imageViewerForeground()
{
    return QColor(Qt::white);
}

QColor AppColors::imageViewerControlBackdrop()
{
    return QColor(0, 0, 0, 153);
}

QColor AppColors::dropShadow()
{
    return QColor(0, 0, 0, 84);
}

QColor AppColors::onAccent()
{
    return QColor(Qt::white);
}

QColor AppColors::textOn(const QColor &fill)
{
    // Pure black: the near-black of the palettes does not read on the pinks.
    const QColor dark(Qt::black);
    const QColor light(Qt::white);
    return contrast(dark, fill) > contrast(light, fill) ? dark : light;
}

QColor AppColors::markShadow()
{
    return withOpacity(QColor(Qt::black), 0.25);
}

QColor AppColors::selectedDay()
{
    return QColor(0x00, 0x7a, 0xff);
}

QColor AppColors::markedDay(bool dark)
{
    // The palette's accent is 2.8:1 on the dark sidebar, and 4.0:1 on today's tint in light.
    return dark ? QColor(0x5a, 0xa9, 0xff) : QColor(0x00, 0x5e, 0xc4);
}

QColor AppColors::inactiveGray()
{
    return QColor(Qt::gray);
}

QColor AppColors::otherMonthDay(bool dark)
{
    // Plain grey is 2.3:1 on the light sidebar.
    return dark ? QColor(Qt::gray) : QColor(0x6b, 0x6b, 0x70);
}

QColor AppColors::selectedRowFill(const QPalette &palette)
{
    return withOpacity(palette.color(QPalette::Highlight), 0.18);
}

QColor AppColors::selectedRowCount(const QPalette &palette)
{
    // The secondary grey on the chosen row's tint reads 3.5:1 in light and 3.9:1 in dark.
    return palette.color(QPalette::WindowText);
}

QColor AppColors::resultLink()
{
    return QColor(0x0a, 0x84, 0xff);
}

QColor AppColors::cardBody(const QPalette &palette)
{
    return withOpacity(palette.color(QPalette::PlaceholderText), 0.05);
}

QColor AppColors::cardHeader(const QPalette &palette)
{
    return withOpacity(palette.color(QPalette::PlaceholderText), 0.10);
}

QColor AppColors::successGreen(bool dark)
{
    // The bright green of the dark theme is 1.8:1 on a light card header.
    return dark ? QColor(0x34, 0xc7, 0x59) : QColor(0x1a, 0x70, 0x30);
}

QColor AppColors::destructiveRed()
{
    return QColor(0xff, 0x3b, 0x30);
}

QColor AppColors::warningOrange()
{
    return QColor(0xff, 0x95, 0x00);
}

QColor AppColors::warningText(bool dark)
{
    // The orange itself is 2.0:1 on the light window.
    return dark ? warningOrange() : QColor(0xb2, 0x50, 0x00);
}

QColor AppColors::warningSymbol(bool dark)
{
    // The orange triangle is 2.0:1 on the light window; a symbol beside words wants 3:1.
    return warningText(dark);
}

QColor AppColors::recordingRed()
{
    return QColor(Qt::red);
}

QColor AppColors::levelLow()
{
    return QColor(Qt::red);
}

QColor AppColors::levelMiddle()
{
    return QColor(255, 165, 0);
}

QColor AppColors::levelHigh()
{
    return QColor(Qt::yellow);
}

const QStringList &AppColors::categoryColors()
{
    static const QStringList colors = {
        QStringLiteral("#FF4D4F"), QStringLiteral("#FF6B2C"), QStringLiteral("#FF922B"), QStringLiteral("#FFB347"),
        QStringLiteral("#FFD666"), QStringLiteral("#F6FF33"), QStringLiteral("#A0D911"), QStringLiteral("#52C41A"),
        QStringLiteral("#13A8A8"), QStringLiteral("#0BC5EA"), QStringLiteral("#36CFC9"), QStringLiteral("#5CDBD3"),
        QStringLiteral("#69C0FF"), QStringLiteral("#4096FF"), QStringLiteral("#2F54EB"), QStringLiteral("#722ED1"),
        QStringLiteral("#B37FEB"), QStringLiteral("#EB2F96"), QStringLiteral("#F759AB"), QStringLiteral("#FF85C0"),
        QStringLiteral("#FF9F7A"), QStringLiteral("#C19A6B"), QStringLiteral("#8C8C8C"), QStringLiteral("#2D3436"),
    };
    return colors;
}

QString AppColors::defaultCategoryColor()
{
    return QStringLiteral("#007AFF");
}

qreal AppColors::contrast(const QColor &a, const QColor &b)
{
    // WCAG 2 relative luminance of sRGB.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor AppColors::over(const QColor &top, const QColor &below)
{
    const qreal a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
}

QColor AppColors::outlineFor(const QColor &fill, const QColor &background, const QColor &edge)
{
    return contrast(fill, background) < minimumEdgeContrast ? edge : QColor();
}

QColor AppColors::withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}
