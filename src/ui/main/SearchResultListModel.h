#pragma once

#include "ui/main/NoteSearch.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QUuid>

#include <functional>

// The rows of the search sheet's text, file and link lists. It keeps the
// results as note ids and looks each note up as a row is drawn, so a result set
// of many thousands costs no copies of notes. Each new query, scope or kind is a
// new result set and resets the rows.
//
// The list measures every row it holds before it can draw any, and a row takes
// a laid-out text to measure: a page of rows is held at first and the next
// page once the list shows the last (showMoreRows), so a hundred thousand
// results cost what the rows looked at cost.
class SearchResultListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { NoteIdRole = Qt::UserRole + 1, CategoryNameRole, KindRole };
    // The note with this id as it is now, or null when it is gone.
    using Lookup = std::function<const Note *(const QUuid &)>;

    explicit SearchResultListModel(Lookup lookup, QObject *parent = nullptr);

    void setResults(const QList<QUuid> &noteIds, NoteSearch::Kind kind, const QHash<QUuid, QString> &categoryNames);
    // More results of the same set, after the rows there are: the rows shown stay.
    void appendResults(const QList<QUuid> &noteIds);
    // Every result of the set, the rows not held yet too.
    const QList<QUuid> &noteIds() const { return m_noteIds; }
    const QHash<QUuid, QString> &categoryNames() const { return m_categoryNames; }
    // Null for a note deleted since the search ran.
    const Note *noteAt(int row) const;
    // The note of a result by its id, as the rows look it up.
    const Note *note(const QUuid &id) const { return m_lookup(id); }
    NoteSearch::Kind kind() const { return m_kind; }

    // Rows held at first and added by each showMoreRows: a few sheets' worth.
    static constexpr int pageRows = 16;
    bool hasMoreRows() const { return m_rows < m_noteIds.size(); }
    // The next page of results as rows after the last.
    void showMoreRows();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    Lookup m_lookup;
    QList<QUuid> m_noteIds;
    // The rows held: the first of m_noteIds.
    int m_rows = 0;
    NoteSearch::Kind m_kind = NoteSearch::Kind::text;
    QHash<QUuid, QString> m_categoryNames;
};
