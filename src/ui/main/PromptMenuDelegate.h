#pragma once

#include <QStyledItemDelegate>

// Paints one prompt row of the "/" menu: the built-in prompt's symbol, the title,
// the help text cut to one line at the trailing side, the highlight behind, and a
// divider under every row but the last.
class PromptMenuDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
