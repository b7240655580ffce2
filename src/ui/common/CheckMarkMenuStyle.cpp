#include "ui/common/CheckMarkMenuStyle.h"

#include "ui/common/SymbolIcons.h"

#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>

namespace {
constexpr int markWidth = 16;
// Where the base style's icon column starts inside an entry.
constexpr int columnInset = 4;

bool isCheckable(const QStyleOption *option)
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    return item && item->checkType == QStyleOptionMenuItem::NonExclusive;
}

// The entry as the base style should lay it out: not checkable, and its icon
// column wider by the mark's column.
QStyleOptionMenuItem withoutCheck(const QStyleOptionMenuItem &item)
{
    QStyleOptionMenuItem plain = item;
    plain.checkType = QStyleOptionMenuItem::NotCheckable;
    plain.checked = false;
    plain.maxIconWidth = item.maxIconWidth + markWidth;
    return plain;
}
} // namespace

void CheckMarkMenuStyle::apply(QMenu *menu)
{
    auto *style = new CheckMarkMenuStyle;
    style->setParent(menu);
    menu->setStyle(style);
}

void CheckMarkMenuStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                     const QWidget *widget) const
{
    if (element != CE_MenuItem || !isCheckable(option)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const auto &item = *qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    QStyleOptionMenuItem plain = withoutCheck(item);
    plain.icon = QIcon();
    QProxyStyle::drawControl(element, &plain, painter, widget);

    const QRect row = item.rect;
    const int iconSize = pixelMetric(PM_SmallIconSize, option, widget);
    const bool enabled = item.state & State_Enabled;
    const bool highlighted = enabled && (item.state & State_Selected);
    const QRect mark(row.left() + columnInset, row.center().y() - markWidth / 2 + 1, markWidth, markWidth);
    if (item.checked) {
        const QColor ink = item.palette.color(enabled ? QPalette::Active : QPalette::Disabled,
                                              highlighted ? QPalette::HighlightedText : QPalette::Text);
        SymbolIcons::icon(QStringLiteral("checkmark"), ink).paint(painter, visualRect(item.direction, row, mark));
    }
    if (!item.icon.isNull()) {
        const QRect icon(mark.right() + 1 + (qMax(item.maxIconWidth, iconSize) - iconSize) / 2,
                         row.center().y() - iconSize / 2 + 1, iconSize, iconSize);
        item.icon.paint(painter, visualRect(item.direction, row, icon), Qt::AlignCenter,
                        enabled ? (highlighted ? QIcon::Active : QIcon::Normal) : QIcon::Disabled);
    }
}

QSize CheckMarkMenuStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                                           const QWidget *widget) const
{
    if (type != CT_MenuItem || !isCheckable(option))
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    const QStyleOptionMenuItem plain = withoutCheck(*qstyleoption_cast<const QStyleOptionMenuItem *>(option));
    return QProxyStyle::sizeFromContents(type, &plain, contentsSize, widget);
}
