#pragma once

class QWidget;

// Whether panels list a window: the window manager's skip-taskbar and
// skip-pager states (_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER),
// which taskbars, docks and pagers read. Off X11 nothing happens.
class PanelEntry
{
public:
    // A shown window asks the window manager; a hidden one carries the state on
    // its window, for the window manager to take when it is shown.
    static void setHidden(QWidget *window, bool hidden);
};
