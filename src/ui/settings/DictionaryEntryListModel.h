#pragma once

#include "model/DictionaryEntry.h"

#include <QAbstractTableModel>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

class DictionaryViewModel;

// The dictionary's entries as table rows (source, target, case, enabled and the
// delete cell), oldest first, all of them or those a search matches. Edits go
// straight to the view model, one save per change, and come back as a change of
// their row alone. Rows added or removed reach the view as such, so editors,
// scroll position and selection survive. The rows are read from the view
// model's list as they are painted: nothing is copied per entry, so that a
// million imported entries reach the table at once. A search walks every entry,
// longer than a frame for a large dictionary: it runs on a thread of its own
// over a copy of the list, the rows shown before staying until it finds its
// rows; only the newest search's rows are taken.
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

    DictionaryEntry entry(int row) const;
    QString entryId(int row) const;

    // Shows only the entries with the text in their source or target, in any
    // case; all of them when it is empty. A text is searched for in the
    // background: searchSettled follows once its rows are shown.
    void setFilterText(const QString &text);
    QString filterText() const { return m_filterText; }
    // Whether the rows shown are still those of an earlier text.
    bool isSearching() const { return m_searching; }
    // Whether the rows shown are those of a search rather than all entries.
    bool filtering() const { return !m_shownText.isEmpty(); }
    // Whether the entry belongs among the rows shown.
    bool matches(const DictionaryEntry &entry) const;
    // Where the entry at this row of the dictionary is shown, or -1.
    int rowOf(qsizetype entryRow) const;
    // The dictionary's rows of the shown entries, ascending.
    QList<qsizetype> shownEntryRows() const;

signals:
    // The rows shown are now those of the newest text.
    void searchSettled();

private:
    bool matchesAt(qsizetype entryRow) const;
    // The dictionary's row of a table row, or -1 for a row on its way out.
    qsizetype entryRowOf(int row) const;
    QList<qsizetype> matchingRows(qsizetype from, qsizetype to) const;
    void entriesInserted(qsizetype from, qsizetype count);
    void entriesRemoved(const QList<qsizetype> &rows);
    void entriesChanged();
    void entryChanged(qsizetype entryRow);
    // Tells the view of the next rows of a large insert that it has not heard of yet.
    void announceInserted();
    // Any other change waits until the view knows every row.
    void finishInserting();
    // Every row, without a search, for a change told no other way.
    void resetRows();
    // Searches the list as it is now for the newest text, among `among` when
    // given (the rows of a shorter text), or all of it.
    void startSearch(std::optional<QList<qsizetype>> among = {});
    // After a change of the list, a search under way looked at the old one.
    void searchAgainIfUnderWay();
    void showFound(const QList<qsizetype> &rows);

    DictionaryViewModel &m_dictionary;
    // The newest text asked for, and the one the rows shown are for.
    QString m_filterText;
    QString m_shownText;
    bool m_searching = false;
    quint64 m_searchNumber = 0;
    // The newest search's number, for a search yet to start to see it is not wanted.
    std::shared_ptr<std::atomic<quint64>> m_newestSearch = std::make_shared<std::atomic<quint64>>(0);
    QThreadPool m_searcher;
    // With a search: the dictionary's rows shown, ascending.
    QList<qsizetype> m_shown;
    // Without one: how many rows the view knows.
    qsizetype m_count = 0;
    // While the view is told of rows that went in or out, the list has
    // changed already: the table rows from m_shiftFrom on are m_shift rows
    // further on in it, those before m_shiftPast are gone.
    qsizetype m_shiftFrom = -1;
    qsizetype m_shiftPast = -1;
    qsizetype m_shift = 0;
    // Rows went in or out: the entriesChanged that follows says nothing more.
    bool m_stepped = false;
    // Rows of an insert the view has not heard of yet start here (the shift
    // above covers them); -1 when none wait.
    qsizetype m_insertingAt = -1;
};
