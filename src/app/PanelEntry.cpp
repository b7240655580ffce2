#include "app/PanelEntry.h"

#include <QGuiApplication>
#include <QList>
#include <QWidget>

// Xlib last: its macros (None, Bool, Status...) would clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

void PanelEntry::setHidden(QWidget *window, bool hidden)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!window || !x11 || !x11->display())
        return;
    Display *display = x11->display();
    const auto id = static_cast<::Window>(window->winId());
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom skipped[] = {XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                            XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)};

    if (window->isVisible()) {
        // The window manager owns the state of a mapped window: ask it.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = state;
        event.xclient.format = 32;
        event.xclient.data.l[0] = hidden ? 1 : 0; // _NET_WM_STATE_ADD or _REMOVE
        event.xclient.data.l[1] = long(skipped[0]);
        event.xclient.data.l[2] = long(skipped[1]);
        event.xclient.data.l[3] = 1; // asked by an application
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(display);
        return;
    }

    // Unmapped, the window's own property is read when it is next mapped; the
    // other states in it are kept.
    QList<Atom> atoms;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, id, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) == Success
        && data) {
        if (type == XA_ATOM && format == 32) {
            const auto *values = reinterpret_cast<const Atom *>(data);
            atoms = QList<Atom>(values, values + count);
        }
        XFree(data);
    }
    for (const Atom atom : skipped) {
        atoms.removeAll(atom);
        if (hidden)
            atoms.append(atom);
    }
    if (atoms.isEmpty())
        XDeleteProperty(display, id, state);
    else
        XChangeProperty(display, id, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(atoms.constData()), int(atoms.size()));
    XFlush(display);
}
