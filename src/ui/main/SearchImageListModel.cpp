#include "ui/main/SearchImageListModel.h"

#include "notes/NotePictures.h"
#include "ui/timeline/BubbleImageCache.h"

namespace {

// Decoded at twice the cell's side, for sharp cells on high-density screens.
constexpr int decodeSide = 2 * SearchImageListModel::cellSide;

} // namespace

SearchImageListModel::SearchImageListModel(NotePictures &pictures, BubbleImageCache &images, Lookup lookup,
                                           QObject *parent)
    : QAbstractListModel(parent)
    , m_pictures(pictures)
    , m_images(images)
    , m_lookup(std::move(lookup))
    , m_imagesAlive(&images)
{
    connect(&m_images, &BubbleImageCache::imageReady, this, &SearchImageListModel::imageReady);
    connect(&m_images, &BubbleImageCache::imageUndecodable, this, &SearchImageListModel::imageUndecodable);
}

QString SearchImageListModel::cellId(const Cell &cell)
{
    return uuidText(cell.noteId) + QLatin1Char('-') + QString::number(cell.imageIndex);
}

void SearchImageListModel::setNotes(const QList<QUuid> &noteIds)
{
    beginResetModel();
    m_cells.clear();
    for (const QUuid &noteId : noteIds) {
        const Note *note = m_lookup(noteId);
        if (!note)
            continue;
        const qsizetype pictures = m_pictures.noteImages(*note).size();
        for (int index = 0; index < pictures; ++index) {
            // A picture known not to decode gets no cell.
            if (!m_images.isUndecodable(*note, index))
                m_cells.append({noteId, index});
        }
    }
    endResetModel();
}

void SearchImageListModel::forgetPictures()
{
    if (m_imagesAlive)
        m_images.forgetTarget(QSize(decodeSide, decodeSide));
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
        const Note *note = m_lookup(cell.noteId);
        const QImage image = note ? m_images.image(*note, cell.imageIndex, QSize(decodeSide, decodeSide)) : QImage();
        return image.isNull() ? QVariant() : QVariant(image);
    }
    case Qt::SizeHintRole:
        return QSize(cellSide, cellSide);
    case Qt::AccessibleTextRole:
        return accessibleName(cell);
    default:
        return {};
    }
}

QString SearchImageListModel::accessibleName(const Cell &cell) const
{
    // A picture is told by what the note says, or else by the picture's file name.
    const QString unnamed = QStringLiteral("Image");
    const Note *note = m_lookup(cell.noteId);
    if (!note)
        return unnamed;
    const QString text = note->content.simplified();
    if (!text.isEmpty())
        return text;
    if (const std::optional<QUuid> attachmentId = m_pictures.imageAttachmentId(*note, cell.imageIndex)) {
        for (const NoteAttachment &attachment : note->attachments) {
            if (attachment.id == *attachmentId)
                return attachment.filename;
        }
    }
    return unnamed;
}

void SearchImageListModel::imageReady(const QUuid &noteId)
{
    for (int row = 0; row < m_cells.size(); ++row) {
        if (m_cells.at(row).noteId == noteId)
            emit dataChanged(index(row), index(row), {Qt::DecorationRole});
    }
}

void SearchImageListModel::imageUndecodable(const QUuid &noteId)
{
    const Note *note = m_lookup(noteId);
    if (!note)
        return;
    for (int row = int(m_cells.size()) - 1; row >= 0; --row) {
        const Cell &cell = m_cells.at(row);
        if (cell.noteId == noteId && m_images.isUndecodable(*note, cell.imageIndex)) {
            beginRemoveRows(QModelIndex(), row, row);
            m_cells.removeAt(row);
            endRemoveRows();
        }
    }
}
