#pragma once

#include <QString>

// The answer inside an AI reply's "<AIOutputContent>" tags, trimmed; the whole
// trimmed reply when the tags are missing or the opening tag is never closed.
// Text around the tags and any later tagged block are dropped.
QString extractAIOutputContent(const QString &reply);

// User text made the text of a menu entry or button: there a single "&" marks
// the next letter as the keyboard mnemonic and vanishes, so each is doubled.
QString escapedMnemonics(const QString &text);
