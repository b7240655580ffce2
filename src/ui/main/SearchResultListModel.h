#pragma once

#include "ui/main/NoteSearch.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QUuid>

// The rows of the search sheet's text, file and link lists. Each new query,
// scope or kind is a new result set and resets the rows.
class SearchResultListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { NoteIdRole = Qt::UserRole + 1, CategoryNameRole, KindRole };

    explicit SearchResultListModel(QObject *parent = nullptr);

    void setResults(const QList<Note> &notes, NoteSearch::Kind kind, const QHash<QUuid, QString> &categoryNames);
    const Note &noteAt(int row) const { return m_notes.at(row); }
    NoteSearch::Kind kind() const { return m_kind; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<Note> m_notes;
    NoteSearch::Kind m_kind = NoteSearch::Kind::text;
    QHash<QUuid, QString> m_categoryNames;
};
