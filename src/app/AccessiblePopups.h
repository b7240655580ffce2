#pragma once

class QWidget;

// Qt leaves popup windows out of the application's accessible children, so an
// assistive technology walking the tree never finds a popup's controls (a menu
// is told about by events instead). A popup that is a small window of its own,
// the tray's quick-note panel, is listed after the windows while it shows.
class AccessiblePopups
{
public:
    // Before the application's accessible object is first asked for: before
    // the QApplication is made.
    static void install();
    // `popup` is listed while it is visible.
    static void expose(QWidget *popup);
};
