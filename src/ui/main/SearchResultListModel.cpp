#include "ui/main/SearchResultListModel.h"

#include <algorithm>

SearchResultListModel::SearchResultListModel(Lookup lookup, QObject *parent)
    : QAbstractListModel(parent)
    , m_lookup(std::move(lookup))
{
}

void SearchResultListModel::setResults(const QList<QUuid> &noteIds, NoteSearch::Kind kind,
                                       const QHash<QUuid, QString> &categoryNames)
{
    beginResetModel();
    m_noteIds = noteIds;
    m_rows = int(std::min<qsizetype>(noteIds.size(), pageRows));
    m_kind = kind;
    m_categoryNames = categoryNames;
    endResetModel();
}

void SearchResultListModel::appendResults(const QList<QUuid> &noteIds)
{
    m_noteIds.append(noteIds);
    // A set shorter than a page so far: its first page fills up.
    if (m_rows < pageRows)
        showMoreRows();
}

void SearchResultListModel::showMoreRows()
{
    if (!hasMoreRows())
        return;
    const int rows = int(std::min<qsizetype>(m_noteIds.size() - m_rows, pageRows));
    beginInsertRows({}, m_rows, m_rows + rows - 1);
    m_rows += rows;
    endInsertRows();
}

const Note *SearchResultListModel::noteAt(int row) const
{
    if (row < 0 || row >= m_rows)
        return nullptr;
    return m_lookup(m_noteIds.at(row));
}

int SearchResultListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant SearchResultListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == NoteIdRole)
        return m_noteIds.at(index.row());
    if (role == KindRole)
        return int(m_kind);
    const Note *note = noteAt(index.row());
    if (!note)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (m_kind) {
        case NoteSearch::Kind::file:
            return NoteSearch::firstFileName(*note);
        case NoteSearch::Kind::link:
            return note->linkTitle && !note->linkTitle->isEmpty() ? *note->linkTitle : QStringLiteral("Untitled");
        default:
            return note->content;
        }
    case CategoryNameRole:
        return note->categoryId ? m_categoryNames.value(*note->categoryId) : QString();
    default:
        return {};
    }
}
