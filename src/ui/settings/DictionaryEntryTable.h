#pragma once

#include "ui/common/PointerTrackingView.h"

#include <QTableView>

// The dictionary page's table, tracking the pointer as every item view does. Rows added past the last one in view (a
// large import is told a slice at a turn, after the rows a person sees) change the scroll bar and nothing else on
// screen: they lay out the scroll bar alone, rather than repainting every row in view at each slice.
class DictionaryEntryTable : public PointerTrackingView<QTableView>
{
public:
    explicit DictionaryEntryTable(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    void doItemsLayout() override;

private:
    void rowsAdded(const QModelIndex &parent, int first, int last);

    // What changed since the rows were last laid out.
    enum class Pending { nothing, rowsOutOfSight, other };
    Pending m_pending = Pending::nothing;
};
