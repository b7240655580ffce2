#include "ui/main/ColorSwatch.h"

#include "model/Color.h"
#include "ui/common/AppColors.h"

#include <QPainter>
#include <QPainterPath>

ColorSwatch::ColorSwatch(const QString &hex, QWidget *parent)
    : QAbstractButton(parent)
    , m_hex(hex)
    , m_color(Color::fromHex(hex))
{
    setAccessibleName(hex);
    setToolTip(hex);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ColorSwatch::setMarked(bool marked)
{
    if (marked == m_marked)
        return;
    m_marked = marked;
    update();
}

QSize ColorSwatch::sizeHint() const
{
    return {36, 36};
}

void ColorSwatch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height()) - 2;
    QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    // A colour close to the sheet's own gets a ring, or it could not be seen.
    const QColor ring = AppColors::outlineFor(m_color, palette().color(QPalette::Window), palette().color(QPalette::Mid));
    painter.setPen(ring.isValid() ? QPen(ring, 1) : QPen(Qt::NoPen));
    painter.setBrush(m_color);
    painter.drawEllipse(ring.isValid() ? circle.adjusted(0.5, 0.5, -0.5, -0.5) : circle);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(-1, -1, 1, 1));
    }
    if (!m_marked)
        return;
    painter.setPen(QPen(AppColors::withOpacity(AppColors::onAccent(), 0.75), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle.adjusted(1.5, 1.5, -1.5, -1.5));

    // The check mark, drawn so that it needs no icon file; its shadow first.
    const QPointF c = circle.center();
    const qreal s = side * 0.22;
    QPainterPath check;
    check.moveTo(c + QPointF(-s, 0));
    check.lineTo(c + QPointF(-s * 0.3, s * 0.7));
    check.lineTo(c + QPointF(s, -s * 0.7));
    painter.setPen(QPen(AppColors::markShadow(), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(check.translated(0, 2));
    painter.setPen(QPen(AppColors::onAccent(), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(check);
}
