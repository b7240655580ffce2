#pragma once

#include <QStyledItemDelegate>

// Paints a sidebar row: the entry's symbol (a category's tag in its colour), its
// title, the pin mark of a pinned category and the count at the trailing edge;
// the "Categories" heading in small secondary text.
class SidebarDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
