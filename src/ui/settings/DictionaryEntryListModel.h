#pragma once

#include "model/DictionaryEntry.h"

#include <QAbstractTableModel>

class DictionaryViewModel;

// The dictionary's entries as table rows (source, target, case, enabled and the
// delete cell), oldest first. Edits go straight to the view model, one save per
// change, and come back as a change of their row alone. A refetch that only changed rows, added rows at the end or
// removed rows reaches the view as those row changes, so editors, scroll position and selection survive.
class DictionaryEntryListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The space column takes what the others leave, so that a row spans the
    // table and the delete button stands at its trailing edge.
    enum Column { sourceColumn, targetColumn, caseColumn, enabledColumn, spaceColumn, deleteColumn, columnCount_ };
    enum Role { entryIdRole = Qt::UserRole + 1 };
    // The most of a word a cell shows; the edit role holds the whole word.
    static constexpr qsizetype shownLength = 256;

    explicit DictionaryEntryListModel(DictionaryViewModel &dictionary, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    DictionaryEntry entry(int row) const { return m_entries.at(row); }
    const QString &entryId(int row) const { return m_entries.at(row).id; }

private:
    void refetch();

    DictionaryViewModel &m_dictionary;
    QList<DictionaryEntry> m_entries;
};
