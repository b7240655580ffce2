#pragma once

#include <QString>

// Types text into the application's focused text field (a line edit or a text
// editor that is not read-only), at its cursor, replacing its selection.
class FocusedTextInput
{
public:
    // False when no such field has the focus.
    static bool insertTextAtFirstResponder(const QString &text);
};
