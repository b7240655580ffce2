#pragma once

#include <QString>

// The answer inside an AI reply's "<AIOutputContent>" tags, trimmed; the whole
// trimmed reply when the tags are missing or the opening tag is never closed.
// Text around the tags and any later tagged block are dropped.
QString extractAIOutputContent(const QString &reply);

// User text made the text of a menu entry or button: there a single "&" marks
// the next letter as the keyboard mnemonic and vanishes, so each is doubled.
QString escapedMnemonics(const QString &text);

// The bidi override and isolate controls (U+202A to U+202E, U+2066 to U+2069):
// in a text that someone else decides they would show its words in an order
// other than the one it has.
constexpr bool isBidiControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
