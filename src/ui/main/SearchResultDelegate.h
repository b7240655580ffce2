#pragma once

#include <QHash>
#include <QStyledItemDelegate>
#include <QUuid>

struct Note;
class SearchResultListModel;

// Paints the rows of the search sheet's lists: a text row (checklist preview or
// up to three lines), a file row (the first file's name) or a link row
// (thumbnail, title, address), each over its footer of category and time.
// Row heights are cached per note for the width they were computed at.
class SearchResultDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit SearchResultDelegate(const SearchResultListModel &model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The footer's time text: abbreviated date and short time in the user's locale.
    static QString footerTime(const QDateTime &timestamp);
    // "... and N more" under a checklist preview of more than three lines.
    static QString moreLinesText(int hiddenLines);

    // The width rows are measured at; the list sets it from its viewport.
    void setRowWidth(int width);

private:
    int layoutRow(QPainter *painter, const QStyleOptionViewItem &option, const Note &note,
                  const QString &categoryName) const;

    const SearchResultListModel &m_model;
    mutable QHash<QUuid, QPair<int, int>> m_heights; // id -> (width, height)
    int m_rowWidth = 560;
};
