#include "ui/settings/DictionaryEntryTable.h"

#include <QHeaderView>
#include <QScrollBar>

DictionaryEntryTable::DictionaryEntryTable(QWidget *parent)
    : PointerTrackingView<QTableView>(parent)
{
}

void DictionaryEntryTable::setModel(QAbstractItemModel *model)
{
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    m_pending = Pending::other;
    PointerTrackingView<QTableView>::setModel(model);
    if (!model)
        return;
    // Connected after the view's own handlers: the header knows the new rows
    // when rowsAdded asks where they stand.
    connect(model, &QAbstractItemModel::rowsInserted, this, &DictionaryEntryTable::rowsAdded);
    auto other = [this] { m_pending = Pending::other; };
    connect(model, &QAbstractItemModel::rowsRemoved, this, other);
    connect(model, &QAbstractItemModel::rowsMoved, this, other);
    connect(model, &QAbstractItemModel::columnsInserted, this, other);
    connect(model, &QAbstractItemModel::columnsRemoved, this, other);
    connect(model, &QAbstractItemModel::columnsMoved, this, other);
    connect(model, &QAbstractItemModel::modelReset, this, other);
    connect(model, &QAbstractItemModel::layoutChanged, this, other);
}

void DictionaryEntryTable::rowsAdded(const QModelIndex &parent, int first, int last)
{
    const bool atTheEnd = !parent.isValid() && last == model()->rowCount() - 1;
    const bool outOfSight = atTheEnd && rowViewportPosition(first) >= viewport()->height();
    if (outOfSight && m_pending != Pending::other)
        m_pending = Pending::rowsOutOfSight;
    else
        m_pending = Pending::other;
}

void DictionaryEntryTable::doItemsLayout()
{
    if (std::exchange(m_pending, Pending::nothing) != Pending::rowsOutOfSight)
        return PointerTrackingView<QTableView>::doItemsLayout();
    // The rows in view stand where they stood: only the scroll range grew.
    updateGeometries();
    verticalHeader()->setOffset(verticalScrollBar()->value());
}
