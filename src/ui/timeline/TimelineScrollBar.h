#pragma once

#include <QRect>
#include <QScrollBar>

// The bar beside the timeline, spanning every note.
//
// Over a long timeline a screen of scrolling moves the thumb by a fraction of
// a pixel: the bar repaints when its thumb or its ends change, not at every
// value, and a moved thumb repaints only where it was and where it is. The
// groove is a gradient as tall as the window: the raster engine splits a fill
// that tall over its thread pool and waits for the pool's threads, which on a
// busy machine may not run for milliseconds; a thumb's height of it stays on
// the painting thread.
class TimelineScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Look {
        QRect thumb;
        bool atMinimum = false;
        bool atMaximum = false;
        friend bool operator==(const Look &, const Look &) = default;
    };

    Look currentLook() const;

    Look m_painted;
};
