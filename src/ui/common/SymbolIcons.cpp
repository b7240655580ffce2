#include "ui/common/SymbolIcons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

QString resourcePath(const QString &symbolName)
{
    return QStringLiteral(":/symbols/%1.svg").arg(symbolName);
}

QIcon render(const QString &symbolName, const QColor &tint)
{
    QFile file(resourcePath(symbolName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    // The icon set draws with currentColor, so the tint is a text substitution.
    svg.replace("currentColor", tint.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    QIcon icon;
    for (int size : {16, 20, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon SymbolIcons::icon(const QString &symbolName)
{
    return icon(symbolName, QApplication::palette().color(QPalette::WindowText));
}

QIcon SymbolIcons::icon(const QString &symbolName, const QColor &tint)
{
    static QHash<QString, QIcon> cache;
    const QString key = symbolName + QLatin1Char('|') + tint.name(QColor::HexArgb);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    QIcon made = render(symbolName, tint);
    cache.insert(key, made);
    return made;
}

bool SymbolIcons::has(const QString &symbolName)
{
    return QFile::exists(resourcePath(symbolName));
}

QStringList SymbolIcons::symbolNames()
{
    QStringList names;
    const QStringList files = QDir(QStringLiteral(":/symbols")).entryList({QStringLiteral("*.svg")}, QDir::Files);
    for (const QString &file : files)
        names.append(file.chopped(4));
    return names;
}
