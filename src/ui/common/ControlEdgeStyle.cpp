#include "ui/common/ControlEdgeStyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

ControlEdgeStyle::ControlEdgeStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void ControlEdgeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                     const QWidget *widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton && element != PE_FrameLineEdit)
        return;
    // The focus outline Fusion draws in the accent stays as it is.
    const bool focused = element == PE_FrameLineEdit
        ? bool(option->state & State_HasFocus)
        : (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
    if (focused)
        return;
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(option->palette.color(QPalette::Mid), 1));
    const QRect r = option->rect.adjusted(0, 0, -1, -1);
    switch (element) {
    case PE_IndicatorCheckBox:
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->drawRect(r);
        break;
    case PE_IndicatorRadioButton:
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->drawEllipse(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    default:
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->translate(0.5, 0.5);
        painter->drawRoundedRect(r, 2, 2);
        break;
    }
    painter->restore();
}
