#include "ui/main/CalendarDayCell.h"

#include "ui/common/AppColors.h"
#include "ui/common/Theme.h"

#include <QPainter>
#include <QLocale>
#include <QPainterPath>

namespace {

constexpr int rowHeight = 30;

} // namespace

CalendarDayCell::CalendarDayCell(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CalendarDayCell::setLook(const Look &look)
{
    m_look = look;
    setText(QString::number(look.date.day()));
    setAccessibleName(QLocale().toString(look.date, QLocale::LongFormat));
    update();
}

QColor CalendarDayCell::numberColor() const
{
    if (!m_look.isInCurrentMonth)
        return AppColors::otherMonthDay(Theme::instance().isDark());
    if (m_look.isSelected)
        return AppColors::selectedDay();
    if (m_look.isToday || m_look.hasNotes)
        return AppColors::markedDay(Theme::instance().isDark());
    return palette().color(QPalette::WindowText);
}

QColor CalendarDayCell::backgroundColor() const
{
    if (m_look.isSelected) {
        QColor blue = AppColors::selectedDay();
        blue.setAlphaF(0.12);
        return blue;
    }
    if (m_look.isToday && m_look.isInCurrentMonth) {
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(0.10);
        return accent;
    }
    return Qt::transparent;
}

QSize CalendarDayCell::sizeHint() const
{
    return {10, rowHeight};
}

void CalendarDayCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor background = backgroundColor();
    if (background.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(1, 0, -1, 0), 5, 5);
        painter.fillPath(path, background);
    }
    QFont number = font();
    number.setBold(m_look.isToday);
    painter.setFont(number);
    painter.setPen(numberColor());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        QColor ring = palette().color(QPalette::Highlight);
        painter.setPen(QPen(ring, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 0.5, -1.5, -0.5), 5, 5);
    }
}
