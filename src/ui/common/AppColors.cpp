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

QColor AppColors::withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}
