#include "ui/main/SidebarDelegate.h"

#include "ui/main/SidebarListModel.h"

#include "ui/common/AppColors.h"
#include "ui/common/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int sidePadding = 10;
constexpr int iconSide = 16;
constexpr int spacing = 8;
constexpr int pinSide = 10;

} // namespace

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto kind = SidebarListModel::RowKind(index.data(SidebarListModel::RowKindRole).toInt());
    if (kind == SidebarListModel::RowKind::heading)
        return {100, option.fontMetrics.height() + 16};
    return {100, qMax(option.fontMetrics.height(), iconSide) + 14};
}

void SidebarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = option.palette;
    const QColor primary = palette.color(QPalette::WindowText);
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    const QRect row = option.rect.adjusted(6, 1, -6, -1);
    const auto kind = SidebarListModel::RowKind(index.data(SidebarListModel::RowKindRole).toInt());

    if (kind == SidebarListModel::RowKind::heading) {
        QFont heading = option.font;
        heading.setPointSizeF(heading.pointSizeF() * 0.85);
        heading.setWeight(QFont::DemiBold);
        painter->setFont(heading);
        painter->setPen(secondary);
        painter->drawText(row.adjusted(sidePadding, 6, -sidePadding, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }

    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(QRectF(row), 6, 6);
        painter->fillPath(path, AppColors::selectedRowFill(palette));
    } else if (option.state & QStyle::State_MouseOver) {
        QColor hover = primary;
        hover.setAlphaF(0.05);
        QPainterPath path;
        path.addRoundedRect(QRectF(row), 6, 6);
        painter->fillPath(path, hover);
    }

    QRect content = row.adjusted(sidePadding, 0, -sidePadding, 0);
    const QColor iconColor = kind == SidebarListModel::RowKind::category
        ? index.data(SidebarListModel::ColorRole).value<QColor>()
        : primary;
    const QRect iconRect(content.left(), content.center().y() - iconSide / 2 + 1, iconSide, iconSide);
    SymbolIcons::icon(index.data(SidebarListModel::SymbolRole).toString(), iconColor).paint(painter, iconRect);
    content.setLeft(iconRect.right() + 1 + spacing);

    // The count at the trailing edge, in tabular figures so that counts line up.
    QFont countFont = option.font;
    countFont.setStyleHint(QFont::Monospace);
    countFont.setFamilies({QStringLiteral("DejaVu Sans Mono"), option.font.family()});
    const QFontMetrics countMetrics(countFont);
    const QVariant countValue = index.data(SidebarListModel::CountRole);
    if (countValue.isValid()) {
        const QString count = QString::number(countValue.toLongLong());
        const int countWidth = countMetrics.horizontalAdvance(count);
        painter->setFont(countFont);
        painter->setPen(selected ? AppColors::selectedRowCount(palette) : secondary);
        painter->drawText(QRect(content.right() - countWidth + 1, content.top(), countWidth, content.height()),
                          Qt::AlignRight | Qt::AlignVCenter, count);
        content.setRight(content.right() - countWidth - spacing);
    }

    if (index.data(SidebarListModel::PinnedRole).toBool()) {
        const QRect pinRect(content.right() - pinSide + 1, content.center().y() - pinSide / 2 + 1, pinSide, pinSide);
        SymbolIcons::icon(QStringLiteral("pin.fill"), secondary).paint(painter, pinRect);
        content.setRight(pinRect.left() - spacing);
    }

    painter->setFont(option.font);
    painter->setPen(primary);
    painter->drawText(
        content, Qt::AlignLeft | Qt::AlignVCenter,
        option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, content.width()));
    painter->restore();
}
