#include "ui/common/ControlEdgeStyle.h"

#include "model/Later.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace {

// A handful of colour sets is in use at a time (the two themes, a few tinted
// labels); these bounds only keep a style that sees ever new colours in check.
constexpr qsizetype maxSharedPalettes = 32;
constexpr qsizetype maxKnownPalettes = 1024;

// The option carries the shared palette while the base style draws; the
// caller's own comes back afterwards. Every option is the caller's object:
// styles hand options down as constant pointers to what they made themselves.
class SharedPaletteScope
{
public:
    SharedPaletteScope(const ControlEdgeStyle &style, const QStyleOption *option)
    {
        if (!option)
            return;
        QPalette shared = style.sharedPalette(option->palette);
        if (shared.isCopyOf(option->palette))
            return;
        m_option = const_cast<QStyleOption *>(option);
        m_own = std::exchange(m_option->palette, std::move(shared));
    }
    ~SharedPaletteScope()
    {
        if (m_option)
            m_option->palette = std::move(m_own);
    }
    SharedPaletteScope(const SharedPaletteScope &) = delete;
    SharedPaletteScope &operator=(const SharedPaletteScope &) = delete;

private:
    QStyleOption *m_option = nullptr;
    QPalette m_own;
};

// Device rows painted at a time at one pixel a point: under the raster
// engine's 96 spans a fill, past which it hands the fill to Qt's thread pool
// and waits for the pool's threads (which on a busy machine, or a virtual one
// whose idle processors sleep, may not run for milliseconds). At more pixels a
// point an outline is more than one span a row: the bands are thinner.
constexpr int bandRowsAtOne = 90;

// Paints `paint`, which draws within `area`, one band of device rows at a time
// into a picture of its own, each put in its place. A clip cannot hold the
// drawing to a band: Fusion sets clips of its own while it draws a scroll bar.
// False, having painted nothing, where the painter is not a raster one at a
// whole pixel ratio that draws plainly over what is there, or the area is a
// band's height or less.
bool paintInBandPictures(QPainter &painter, const QRect &area, const std::function<void(QPainter &)> &paint)
{
    if (!painter.paintEngine() || painter.paintEngine()->type() != QPaintEngine::Raster || !painter.device()
        || painter.opacity() != 1 || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform device = painter.deviceTransform();
    const qreal ratio = painter.device()->devicePixelRatio();
    if (device.type() > QTransform::TxScale || device.m11() != ratio || device.m22() != ratio
        || ratio != std::round(ratio) || device.dx() != std::round(device.dx()) || device.dy() != std::round(device.dy()))
        return false;
    const int scale = int(ratio);
    // Whole points, so that every band starts on one.
    const int bandRows = bandRowsAtOne / scale / scale * scale;
    if (bandRows <= 0)
        return false;
    const int height = area.height() * scale;
    if (height <= bandRows)
        return false;
    QImage band(area.width() * scale, bandRows, QImage::Format_ARGB32_Premultiplied);
    band.setDevicePixelRatio(scale);
    for (int y = 0; y < height; y += bandRows) {
        band.fill(Qt::transparent);
        {
            QPainter bandPainter(&band);
            bandPainter.setRenderHints(painter.renderHints());
            bandPainter.setFont(painter.font());
            bandPainter.setPen(painter.pen());
            bandPainter.setBrush(painter.brush());
            bandPainter.setLayoutDirection(painter.layoutDirection());
            bandPainter.translate(-area.left(), -area.top() - y / scale);
            paint(bandPainter);
        }
        painter.drawImage(QPointF(area.left(), area.top() + y / scale), band,
                          QRectF(0, 0, band.width(), std::min(bandRows, height - y)));
    }
    return true;
}

} // namespace

ControlEdgeStyle::ControlEdgeStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

namespace {

// Qt 6.4's style-sheet style leaves some widgets out of the application's sheet
// (those it draws as part of their parent), yet keeps some 1 KB it takes for
// each of them while they are made, after they are gone: it hears that a widget
// goes only of widgets it styles. A widget with a sheet of its own it styles,
// and forgets when it goes; an empty sheet changes nothing drawn.
void giveSheetOfItsOwn(QWidget *leftOut)
{
    if (leftOut && leftOut->styleSheet().isEmpty())
        leftOut->setStyleSheet(QStringLiteral("*{}"));
}

} // namespace

void ControlEdgeStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (qApp->styleSheet().isEmpty())
        return;
    // The widgets the sheet leaves out: a combo box's drop-down frame, and the
    // line edit of a combo box or a spin box. A combo box's frame is made as its
    // list is first needed, often after the combo box is polished, and is then
    // polished only once shown: it is asked for here. Settings pages and the
    // search rebuild their combo boxes at each visit. Not while polishing: a
    // sheet set polishes again.
    QWidget *parent = widget->parentWidget();
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        Later::call(combo, [combo] { giveSheetOfItsOwn(combo->view()->parentWidget()); });
    } else if (qobject_cast<QLineEdit *>(widget)
               && (qobject_cast<QComboBox *>(parent) || qobject_cast<QAbstractSpinBox *>(parent))) {
        Later::call(widget, [widget] { giveSheetOfItsOwn(widget); });
    }
}

QPalette ControlEdgeStyle::sharedPalette(const QPalette &palette) const
{
    const qint64 key = palette.cacheKey();
    auto found = m_sharedByKey.constFind(key);
    if (found == m_sharedByKey.cend()) {
        QPalette shared = palette;
        const auto same = std::find(m_shared.cbegin(), m_shared.cend(), palette);
        if (same != m_shared.cend()) {
            shared = *same;
        } else {
            if (m_shared.size() >= maxSharedPalettes)
                m_shared.removeFirst();
            m_shared.append(palette);
        }
        if (m_sharedByKey.size() >= maxKnownPalettes)
            m_sharedByKey.clear();
        found = m_sharedByKey.insert(key, shared);
    }
    QPalette shared = *found;
    // The group is not part of the identity; the control's state is.
    shared.setCurrentColorGroup(palette.currentColorGroup());
    return shared;
}

void ControlEdgeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                     const QWidget *widget) const
{
    {
        SharedPaletteScope scope(*this, option);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    drawEdge(element, option, painter);
}

void ControlEdgeStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    SharedPaletteScope scope(*this, option);
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ControlEdgeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                          const QWidget *widget) const
{
    SharedPaletteScope scope(*this, option);
    // A scroll bar's groove and thumb are fills and lines the height of the
    // bar, repainted whenever the length of its list changes: in one piece,
    // each went to Qt's thread pool and the painting waited for it.
    if (control == CC_ScrollBar && option && paintInBandPictures(*painter, option->rect, [&](QPainter &band) {
            QProxyStyle::drawComplexControl(control, option, &band, widget);
        }))
        return;
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void ControlEdgeStyle::drawEdge(PrimitiveElement element, const QStyleOption *option, QPainter *painter) const
{
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton && element != PE_FrameLineEdit)
        return;
    // The focus outline Fusion draws in the accent stays as it is.
    const bool focused = element == PE_FrameLineEdit
        ? bool(option->state & State_HasFocus)
        : (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
    if (focused)
        return;
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(option->palette.color(QPalette::Mid), 1));
    const QRect r = option->rect.adjusted(0, 0, -1, -1);
    switch (element) {
    case PE_IndicatorCheckBox:
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->drawRect(r);
        break;
    case PE_IndicatorRadioButton:
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->drawEllipse(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    default:
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->translate(0.5, 0.5);
        painter->drawRoundedRect(r, 2, 2);
        break;
    }
    painter->restore();
}
