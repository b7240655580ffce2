#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

// Screens name icons by the symbol names the product uses ("trash", "mic.fill");
// this table maps each to an SVG of the bundled icon set. Views never use a file
// path. Icons are tinted to the palette's text colour unless given one.
class SymbolIcons
{
public:
    static QIcon icon(const QString &symbolName);
    static QIcon icon(const QString &symbolName, const QColor &tint);
    static bool has(const QString &symbolName);
    // Every symbol name the table maps.
    static QStringList symbolNames();
};
