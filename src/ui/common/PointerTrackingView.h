#pragma once

#include <QAbstractItemModel>
#include <QEnterEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

// An item view that knows where the pointer is from the pointer's own events.
//
// At every step of a scroll Qt's item views ask the display server where the
// pointer is, to move the hover under it: a round trip the GUI thread waits on
// for as long as the server takes to answer, and a server held by another
// client's grab (a window manager starved while it holds one) answers nobody.
// The pointer has not moved since its last event reached the view, or that
// event is on its way and will move the hover itself, so the last one serves.
template <typename View>
class PointerTrackingView : public View
{
public:
    using View::View;

protected:
    bool viewportEvent(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            pointerAt(static_cast<QMouseEvent *>(event)->position());
            break;
        case QEvent::Enter:
            pointerAt(static_cast<QEnterEvent *>(event)->position());
            break;
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            pointerAt(static_cast<QHoverEvent *>(event)->position());
            break;
        case QEvent::Wheel:
            pointerAt(static_cast<QWheelEvent *>(event)->position());
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
            m_pointerKnown = false;
            break;
        default:
            break;
        }
        return View::viewportEvent(event);
    }

    void verticalScrollbarValueChanged(int value) override { scrolled(this->verticalScrollBar(), value); }
    void horizontalScrollbarValueChanged(int value) override { scrolled(this->horizontalScrollBar(), value); }

private:
    void pointerAt(const QPointF &position)
    {
        m_pointer = position;
        m_pointerKnown = true;
    }

    // What Qt's own handler does, with the pointer's place taken from its events.
    void scrolled(QScrollBar *bar, int value)
    {
        if (QAbstractItemModel *model = this->model();
            model && bar->maximum() == value && model->canFetchMore(this->rootIndex()))
            model->fetchMore(this->rootIndex());
        QWidget *viewport = this->viewport();
        if (!m_pointerKnown || !viewport->underMouse() || !viewport->rect().contains(m_pointer.toPoint()))
            return;
        // The hover and the entered row follow as for a pointer moved there;
        // no button, so that nothing is selected or dragged by it.
        QMouseEvent moved(QEvent::MouseMove, m_pointer, viewport->mapToGlobal(m_pointer), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        View::mouseMoveEvent(&moved);
    }

    QPointF m_pointer;
    bool m_pointerKnown = false;
};
