#pragma once

#include <QString>

namespace LinkPreviewText {

// What a preview keeps of a page's title or description. A page decides these
// texts, and the card lays them out on every paint: at most maxTextLength UTF-16
// units, cut between graphemes; at most maxCombiningRun marks on one character
// (the bound of Unicode's stream-safe text format); no format character at all
// (bidi overrides and isolates, direction marks, U+061C, the joiners, zero-width
// space, byte order mark, tags): each is invisible, and a page could use one to
// show a title's words in an order other than the one it has, or to make two
// different titles look alike; no control character (line breaks and tabs
// become a blank); and nothing that is no character to show: no unpaired
// surrogate, no noncharacter (U+FDD0 to U+FDEF, and the last two code points
// of every plane), no private-use character (U+E000 to U+F8FF, planes 15 and
// 16), whose look is whatever a font on this machine makes of it.
inline constexpr qsizetype maxTextLength = 300;
inline constexpr int maxCombiningRun = 30;
QString boundedText(const QString &text);

} // namespace LinkPreviewText
