#include "ui/common/AppColors.h"

QColor AppColors::userBubble(bool dark)
{
    return dark ? QColor::fromRgbF(0.2f, 0.35f, 0.2f) : QColor(153, 244, 116);
}

QColor AppColors::neutralBubble(bool dark)
{
    return dark ? QColor::fromRgbF(0.1f, 0.1f, 0.1f) : QColor::fromRgbF(0.9f, 0.9f, 0.9f);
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
    return dark ? QColor(152, 152, 159) : QColor(110, 110, 115);
}

QColor AppColors::linkBlue(bool dark)
{
    return dark ? QColor(0x0a, 0x84, 0xff) : QColor(0x00, 0x7a, 0xff);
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
    return fill.lightnessF() > 0.7 ? QColor(0x1d, 0x1d, 0x1f) : QColor(Qt::white);
}

QColor AppColors::markShadow()
{
    return withOpacity(QColor(Qt::black), 0.25);
}

QColor AppColors::selectedDay()
{
    return QColor(0x00, 0x7a, 0xff);
}

QColor AppColors::inactiveGray()
{
    return QColor(Qt::gray);
}

QColor AppColors::resultLink()
{
    return QColor(0x0a, 0x84, 0xff);
}

QColor AppColors::composerOutline()
{
    return withOpacity(systemGray(), 0.35);
}

QColor AppColors::successGreen()
{
    return QColor(0x34, 0xc7, 0x59);
}

QColor AppColors::destructiveRed()
{
    return QColor(0xff, 0x3b, 0x30);
}

QColor AppColors::warningOrange()
{
    return QColor(0xff, 0x95, 0x00);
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

QColor AppColors::withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}
