#include "ui/main/SearchImageListModel.h"

#include "notes/NotePictures.h"

#include <QPointer>

namespace {

// Decoded at twice the cell's side, for sharp cells on high-density screens.
constexpr int decodeSide = 2 * SearchImageListModel::cellSide;
// A bounded cache: the grid asks again for what scrolls back into view.
constexpr int cachedImages = 400;

} // namespace

SearchImageListModel::SearchImageListModel(NotePictures &pictures, QObject *parent)
    : QAbstractListModel(parent)
    , m_pictures(pictures)
{
}

QString SearchImageListModel::cellId(const Cell &cell)
{
    return uuidText(cell.noteId) + QLatin1Char('-') + QString::number(cell.imageIndex);
}

void SearchImageListModel::setNotes(const QList<QUuid> &noteIds)
{
    beginResetModel();
    ++m_generation;
    m_cells.clear();
    m_pending.clear();
    for (const QUuid &noteId : noteIds) {
        const qsizetype pictures = m_pictures.noteImages(noteId).size();
        for (int index = 0; index < pictures; ++index)
            m_cells.append({noteId, index});
    }
    endResetModel();
}

int SearchImageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cells.size());
}

QVariant SearchImageListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Cell &cell = m_cells.at(index.row());
    switch (role) {
    case NoteIdRole:
        return cell.noteId;
    case CellIdRole:
        return cellId(cell);
    case Qt::DecorationRole: {
        const auto found = m_images.constFind(cellId(cell));
        if (found != m_images.constEnd())
            return *found;
        decode(cell);
        return {};
    }
    case Qt::SizeHintRole:
        return QSize(cellSide, cellSide);
    default:
        return {};
    }
}

void SearchImageListModel::decode(const Cell &cell) const
{
    const QString id = cellId(cell);
    if (m_pending.contains(id))
        return;
    m_pending.insert(id);
    auto *self = const_cast<SearchImageListModel *>(this);
    const quint64 generation = m_generation;
    m_pictures.loadNoteImage(cell.noteId, cell.imageIndex, QSize(decodeSide, decodeSide))
        .then(self, [guard = QPointer<SearchImageListModel>(self), id, generation](const QImage &image) {
            if (guard)
                guard->decoded(id, image, generation);
        });
}

void SearchImageListModel::decoded(const QString &id, const QImage &image, quint64 generation)
{
    if (generation != m_generation)
        return;
    m_pending.remove(id);
    for (int row = 0; row < m_cells.size(); ++row) {
        if (cellId(m_cells.at(row)) != id)
            continue;
        if (image.isNull()) {
            beginRemoveRows(QModelIndex(), row, row);
            m_cells.removeAt(row);
            endRemoveRows();
        } else {
            if (m_images.size() >= cachedImages)
                m_images.clear();
            m_images.insert(id, image);
            emit dataChanged(index(row), index(row), {Qt::DecorationRole});
        }
        return;
    }
}
