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
    const QList<QUuid> &noteIds() const { return m_noteIds; }
    const QHash<QUuid, QString> &categoryNames() const { return m_categoryNames; }
    // Null for a note deleted since the search ran.
    const Note *noteAt(int row) const;
    NoteSearch::Kind kind() const { return m_kind; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    Lookup m_lookup;
    QList<QUuid> m_noteIds;
    NoteSearch::Kind m_kind = NoteSearch::Kind::text;
    QHash<QUuid, QString> m_categoryNames;
};
