#pragma once

// Puts the dialog wrappers in test mode: nothing modal is shown, a confirmation
// that no test answered is cancelled, and the record of what was shown is empty.
void resetDialogSeams();

#include <QSize>
#include <QStringList>

// Lets the next message box open for real and presses `key` on it as a person at
// the keyboard would (on the widget with the focus). `body` receives what the box
// showed in its body: the heading, then the explanation; `size`, its size.
void pressKeyOnNextMessageBox(int key, QStringList *body = nullptr, QSize *size = nullptr);
