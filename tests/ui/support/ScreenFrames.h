#pragma once

#include "ui/common/ScreenPixels.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

// The frames a window puts on the screen, each read back as the person sees
// it (ScreenPixels), for tests and benchmarks that judge what was shown.
//
//     ScreenFrames frames(list->window());
//     ... turn the event loop ...
//     if (frames.takeFrame() && ScreenPixels::blank(ScreenPixels::shown(list->viewport()))) ...
class ScreenFrames : public QObject
{
public:
    // Counts the frames of `window`'s top level from now on.
    explicit ScreenFrames(QWidget *window)
        : m_window(window->window())
    {
        m_window->installEventFilter(this);
    }

    ~ScreenFrames() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

    // Whether a frame has been drawn since the last call: every repaint of a
    // top level goes through one update request, flushed before its handler
    // returns.
    bool takeFrame()
    {
        const bool drawn = m_frames != m_seen;
        m_seen = m_frames;
        return drawn;
    }

    int frames() const { return m_frames; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::UpdateRequest)
            ++m_frames;
        return false;
    }

private:
    QPointer<QWidget> m_window;
    int m_frames = 0;
    int m_seen = 0;
};
