#include "ui/common/SymbolIcons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <algorithm>
#include <memory>

namespace {

QString resourcePath(const QString &symbolName)
{
    return QStringLiteral(":/symbols/%1.svg").arg(symbolName);
}

// Draws the tinted symbol at the size it is asked for, the first time it is
// asked for it: a screen makes dozens of icons while it is built, and most are
// not shown until much later (menus, hidden panes) or never. Each size is kept.
class SymbolIconEngine : public QIconEngine
{
public:
    explicit SymbolIconEngine(QByteArray svg, std::unique_ptr<QSvgRenderer> renderer = {})
        : m_svg(std::move(svg))
        , m_renderer(std::move(renderer))
    {
    }

    // Never larger than the largest size the symbols came in, and square.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min({size.width(), size.height(), largestSide});
        return side > 0 ? QSize(side, side) : QSize();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        if (side <= 0)
            return {};
        const quint64 key = quint64(side) << 8 | quint64(mode);
        if (const auto it = m_drawn.constFind(key); it != m_drawn.constEnd())
            return *it;
        QPixmap drawn = m_drawn.value(quint64(side) << 8 | quint64(QIcon::Normal));
        if (drawn.isNull()) {
            if (!m_renderer)
                m_renderer = std::make_unique<QSvgRenderer>(m_svg);
            drawn = QPixmap(side, side);
            drawn.fill(Qt::transparent);
            QPainter painter(&drawn);
            m_renderer->render(&painter);
            painter.end();
            m_drawn.insert(quint64(side) << 8 | quint64(QIcon::Normal), drawn);
        }
        // Disabled and selected icons are the style's variation of the drawing,
        // as they are for an icon made of pixmaps.
        if (mode != QIcon::Normal) {
            QStyleOption option(0);
            option.palette = QGuiApplication::palette();
            const QPixmap varied = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
            if (!varied.isNull())
                drawn = varied;
            m_drawn.insert(key, drawn);
        }
        return drawn;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap((QSizeF(actualSize(rect.size(), mode, state)) * ratio).toSize(), mode, state);
        drawn.setDevicePixelRatio(ratio);
        const QSize shown = drawn.deviceIndependentSize().toSize();
        painter->drawPixmap(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, shown, rect), drawn);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {{16, 16}, {20, 20}, {24, 24}, {32, 32}, {48, 48}, {largestSide, largestSide}};
    }

    bool isNull() override { return false; }
    QIconEngine *clone() const override { return new SymbolIconEngine(m_svg); }
    QString key() const override { return QStringLiteral("SymbolIconEngine"); }

private:
    static constexpr int largestSide = 64;

    const QByteArray m_svg;
    std::unique_ptr<QSvgRenderer> m_renderer;
    QHash<quint64, QPixmap> m_drawn;
};

QIcon render(const QString &symbolName, const QColor &tint)
{
    QFile file(resourcePath(symbolName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    // The icon set draws with currentColor, so the tint is a text substitution.
    svg.replace("currentColor", tint.name(QColor::HexRgb).toLatin1());
    auto renderer = std::make_unique<QSvgRenderer>(svg);
    if (!renderer->isValid())
        return {};
    return QIcon(new SymbolIconEngine(std::move(svg), std::move(renderer)));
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
