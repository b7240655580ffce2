#include "ui/timeline/TimelineScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace {

// The style draws the thumb's outline a pixel beyond its rectangle.
constexpr int thumbOutline = 3;

} // namespace

void TimelineScrollBar::sliderChange(SliderChange change)
{
    if (change == SliderOrientationChange) {
        QScrollBar::sliderChange(change);
        return;
    }
    // The steps are set again with every value; the page step sizes the thumb.
    const Look look = currentLook();
    if (look == m_painted)
        return;
    const bool onlyTheThumbMoved = look.atMinimum == m_painted.atMinimum && look.atMaximum == m_painted.atMaximum
        && m_painted.thumb.isValid() && look.thumb.isValid()
        && !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this);
    if (!onlyTheThumbMoved) {
        QScrollBar::sliderChange(change);
        return;
    }
    const QMargins outline(thumbOutline, thumbOutline, thumbOutline, thumbOutline);
    update(m_painted.thumb + outline);
    update(look.thumb + outline);
}

void TimelineScrollBar::paintEvent(QPaintEvent *event)
{
    m_painted = currentLook();
    QScrollBar::paintEvent(event);
}

void TimelineScrollBar::mouseReleaseEvent(QMouseEvent *event)
{
    QScrollBar::mouseReleaseEvent(event);
    // The bar repaints the thumb it lets go of within its rectangle only; the
    // outline the style drew around the pressed thumb would stay behind.
    update(m_painted.thumb + QMargins(thumbOutline, thumbOutline, thumbOutline, thumbOutline));
}

TimelineScrollBar::Look TimelineScrollBar::currentLook() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            sliderPosition() <= minimum(), sliderPosition() >= maximum()};
}
