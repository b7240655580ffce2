#pragma once

#include "model/Category.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

// The sidebar's rows: "All Notes", "All Events", "Ask AI", the "Categories"
// heading and one row per category in the view model's order. A refetch of the
// categories resets the rows; a count that moves changes only its row.
class SidebarListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum class RowKind { fixed, heading, category };
    enum Role {
        SelectionValueRole = Qt::UserRole + 1,
        RowKindRole,
        SymbolRole,
        ColorRole,
        PinnedRole,
        CountRole,
        CategoryIdRole,
    };

    static constexpr int headingRow = 3;

    explicit SidebarListModel(QObject *parent = nullptr);

    void setCategories(const QList<Category> &categories);
    // A negative count is not known yet: its row shows none.
    void setFixedCounts(qint64 allNotes, qint64 allEvents, qint64 askAI);
    void setCategoryCounts(const QHash<QUuid, qint64> &counts);

    // The row of a selection value ("all", "events", "ai", a category's UUID
    // text), or -1.
    int rowOf(const QString &selectionValue) const;
    const QList<Category> &categories() const { return m_categories; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<Category> m_categories;
    qint64 m_fixedCounts[3] = {0, 0, 0};
    QHash<QUuid, qint64> m_categoryCounts;
};
