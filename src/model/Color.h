#pragma once

#include <QColor>
#include <QString>

namespace Color {

// A colour from hexadecimal text such as "#007AFF": 3 characters (RGB, each
// digit doubled), 6 (RRGGBB) or 8 (AARRGGBB, alpha first), counted after
// trimming anything that is not a letter or digit from both ends. The number is
// read from the start up to the first non-hex character (0 when none, "0x"
// allowed); any other length gives opaque black. Never fails.
QColor fromHex(const QString &hex);

} // namespace Color
