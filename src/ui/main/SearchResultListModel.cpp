#include "ui/main/SearchResultListModel.h"

SearchResultListModel::SearchResultListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void SearchResultListModel::setResults(const QList<Note> &notes, NoteSearch::Kind kind,
                                       const QHash<QUuid, QString> &categoryNames)
{
    beginResetModel();
    m_notes = notes;
    m_kind = kind;
    m_categoryNames = categoryNames;
    endResetModel();
}

int SearchResultListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_notes.size());
}

QVariant SearchResultListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Note &note = m_notes.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (m_kind) {
        case NoteSearch::Kind::file:
            return NoteSearch::firstFileName(note);
        case NoteSearch::Kind::link:
            return note.linkTitle && !note.linkTitle->isEmpty() ? *note.linkTitle : QStringLiteral("Untitled");
        default:
            return note.content;
        }
    case NoteIdRole:
        return note.id;
    case CategoryNameRole:
        return note.categoryId ? m_categoryNames.value(*note.categoryId) : QString();
    case KindRole:
        return int(m_kind);
    default:
        return {};
    }
}
