#include "ui/common/SymbolIcons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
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

// A symbol's drawing, parsed once and shared by every tint of it: a theme switch
// asks for each symbol in new colours, and parsing and stroking the SVG again for
// each held the switch several milliseconds. The icon set draws in one colour, so
// the drawing is kept as coverage at each size, and a tint is a fill through it.
class SymbolDrawing
{
public:
    explicit SymbolDrawing(const QByteArray &svg)
        : m_renderer(QByteArray(svg).replace("currentColor", "#000000"))
    {
    }

    bool isValid() const { return m_renderer.isValid(); }

    QPixmap tinted(int side, const QColor &tint)
    {
        auto it = m_coverage.constFind(side);
        if (it == m_coverage.constEnd()) {
            QImage coverage(side, side, QImage::Format_ARGB32_Premultiplied);
            coverage.fill(Qt::transparent);
            QPainter painter(&coverage);
            m_renderer.render(&painter);
            painter.end();
            it = m_coverage.insert(side, coverage);
        }
        QImage drawn = it->copy();
        QPainter painter(&drawn);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(drawn.rect(), tint);
        painter.end();
        return QPixmap::fromImage(std::move(drawn));
    }

private:
    QSvgRenderer m_renderer;
    QHash<int, QImage> m_coverage;
};

// Draws the tinted symbol at the size it is asked for, the first time it is
// asked for it: a screen makes dozens of icons while it is built, and most are
// not shown until much later (menus, hidden panes) or never. Each size is kept.
class SymbolIconEngine : public QIconEngine
{
public:
    SymbolIconEngine(std::shared_ptr<SymbolDrawing> drawing, const QColor &tint)
        : m_drawing(std::move(drawing))
        , m_tint(tint)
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
            drawn = m_drawing->tinted(side, m_tint);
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
    QIconEngine *clone() const override { return new SymbolIconEngine(m_drawing, m_tint); }
    QString key() const override { return QStringLiteral("SymbolIconEngine"); }

private:
    static constexpr int largestSide = 64;

    const std::shared_ptr<SymbolDrawing> m_drawing;
    const QColor m_tint;
    QHash<quint64, QPixmap> m_drawn;
};

std::shared_ptr<SymbolDrawing> drawingOf(const QString &symbolName)
{
    static QHash<QString, std::shared_ptr<SymbolDrawing>> drawings;
    if (const auto it = drawings.constFind(symbolName); it != drawings.constEnd())
        return *it;
    std::shared_ptr<SymbolDrawing> drawing;
    QFile file(resourcePath(symbolName));
    if (file.open(QIODevice::ReadOnly)) {
        drawing = std::make_shared<SymbolDrawing>(file.readAll());
        if (!drawing->isValid())
            drawing.reset();
    }
    drawings.insert(symbolName, drawing);
    return drawing;
}

QIcon render(const QString &symbolName, QColor tint)
{
    std::shared_ptr<SymbolDrawing> drawing = drawingOf(symbolName);
    if (!drawing)
        return {};
    // The symbols are drawn opaque in the tint's colour; a tint's own alpha is not theirs.
    tint.setAlpha(255);
    return QIcon(new SymbolIconEngine(std::move(drawing), tint));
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
