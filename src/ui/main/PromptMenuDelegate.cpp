#include "ui/main/PromptMenuDelegate.h"

#include "ui/main/PromptMenuListModel.h"

#include "ui/common/SymbolIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 8;
constexpr int spacing = 8;
constexpr int iconWidth = 16;

} // namespace

QSize PromptMenuDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const int height = qMax(option.fontMetrics.height(), iconWidth) + 2 * verticalPadding + 1;
    return {200, height};
}

void PromptMenuDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = option.palette;
    QRect row = option.rect.adjusted(0, 0, 0, -1);

    const bool highlighted = index.data(PromptMenuListModel::HighlightedRole).toBool();
    if (highlighted) {
        QColor accent = palette.color(QPalette::Highlight);
        accent.setAlphaF(0.15);
        QPainterPath path;
        path.addRoundedRect(QRectF(row), 4, 4);
        painter->fillPath(path, accent);
    }

    QRect content = row.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    QColor secondary = palette.color(QPalette::PlaceholderText);
    const QString iconName = index.data(PromptMenuListModel::IconNameRole).toString();
    if (!iconName.isEmpty()) {
        const QColor tint = highlighted ? palette.color(QPalette::Text) : secondary;
        const QRect iconRect(content.left(), content.center().y() - iconWidth / 2, iconWidth, iconWidth);
        SymbolIcons::icon(iconName, tint).paint(painter, iconRect);
        content.setLeft(iconRect.right() + 1 + spacing);
    }

    const QString title = index.data(Qt::DisplayRole).toString();
    const QFontMetrics &titleMetrics = option.fontMetrics;
    // The advance is rounded: eliding to exactly that width would cut a title
    // that fits. Only a title wider than the row is elided.
    const int titleAdvance = titleMetrics.horizontalAdvance(title) + 1;
    const int titleWidth = qMin(titleAdvance, content.width());
    painter->setPen(palette.color(QPalette::Text));
    painter->setFont(option.font);
    painter->drawText(
        QRect(content.left(), content.top(), titleWidth, content.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleAdvance <= content.width() ? title : titleMetrics.elidedText(title, Qt::ElideRight, titleWidth));

    const QString help = index.data(PromptMenuListModel::HelpTextRole).toString();
    const int helpLeft = content.left() + titleWidth + spacing;
    if (!help.isEmpty() && helpLeft < content.right()) {
        QFont caption = option.font;
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        const QFontMetrics captionMetrics(caption);
        const QRect helpRect(helpLeft, content.top(), content.right() - helpLeft + 1, content.height());
        painter->setFont(caption);
        painter->setPen(secondary);
        painter->drawText(helpRect, Qt::AlignRight | Qt::AlignVCenter,
                          captionMetrics.elidedText(help, Qt::ElideRight, helpRect.width()));
    }

    if (index.row() + 1 < index.model()->rowCount()) {
        QColor divider = palette.color(QPalette::Text);
        divider.setAlphaF(0.1);
        painter->setPen(divider);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    }
    painter->restore();
}
