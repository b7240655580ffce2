#pragma once

#include <QHash>
#include <QStyledItemDelegate>
#include <QUuid>

// Paints the Ask-AI rows: a reply at the leading side after its provider's icon as
// plain text; the user's message at the trailing side as a shaded bubble with
// its prompt title above the text; a system message as a bubble at the leading
// side; the time under each; and the waiting row's spinner. Heights are cached
// per message for the width they were measured at.
class AIMessageDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The symbol drawn for a reply by this provider's raw value.
    static QString providerSymbol(const QVariant &providerRawValue);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    void setRowWidth(int width);
    // The spinner's turn, advanced by the list while it waits.
    void setSpinnerAngle(int angle) { m_spinnerAngle = angle; }

    // Where a message's text lies in its row, for copying and tests.
    QRect textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The lines the text is painted in, as they break.
    QStringList textLines(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    QRect iconRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;

private:
    struct Layout {
        QRect icon;
        QRect bubble;
        QRect promptTitle;
        QRect text;
        // What the text's lines were broken at; `text` is as wide as the widest.
        int wrapWidth = 0;
        QRect time;
        int height = 0;
    };
    Layout layoutRow(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    mutable QHash<QUuid, QPair<int, int>> m_heights;
    int m_rowWidth = 600;
    int m_spinnerAngle = 0;
};
