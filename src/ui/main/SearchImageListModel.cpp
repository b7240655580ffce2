#include "ui/main/SearchImageListModel.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPointer>
#include <QtConcurrent>

namespace {

QImage decodeSquare(const QByteArray &bytes, int side)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid()) {
        const QSize target = size.scaled(side, side, Qt::KeepAspectRatioByExpanding);
        if (target.width() < size.width())
            reader.setScaledSize(target);
    }
    return reader.read();
}

QThreadPool &decodePool()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

} // namespace

SearchImageListModel::SearchImageListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

SearchImageListModel::~SearchImageListModel() = default;

QString SearchImageListModel::cellId(const Cell &cell)
{
    return uuidText(cell.noteId) + QLatin1Char('-') + QString::number(cell.imageIndex);
}

void SearchImageListModel::setNotes(const QList<Note> &notes)
{
    beginResetModel();
    ++m_generation;
    m_cells.clear();
    m_pending.clear();
    for (const Note &note : notes) {
        int index = 0;
        for (const NoteAttachment &attachment : note.attachments) {
            if (attachment.kind != NoteAttachment::Kind::image)
                continue;
            m_cells.append({note.id, index++, attachment, std::nullopt});
        }
        if (index > 0 || !note.blobsLoaded)
            continue;
        const auto &inlineImages = note.imagePreviewDataArray && !note.imagePreviewDataArray->isEmpty()
            ? note.imagePreviewDataArray
            : note.imageDataArray;
        if (inlineImages) {
            for (const QByteArray &bytes : *inlineImages)
                m_cells.append({note.id, index++, NoteAttachment(), bytes});
        }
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
        const QString id = cellId(cell);
        const auto found = m_images.constFind(id);
        if (found != m_images.constEnd())
            return *found;
        decode(cell, m_generation);
        return {};
    }
    case Qt::SizeHintRole:
        return QSize(cellSide, cellSide);
    default:
        return {};
    }
}

// The file is read and decoded on a worker; the result comes back to this
// model on the GUI thread, and only for the result set that asked for it.
void SearchImageListModel::decode(const Cell &cell, quint64 generation) const
{
    const QString id = cellId(cell);
    if (m_pending.contains(id))
        return;
    m_pending.insert(id);
    const NoteAttachment attachment = cell.attachment;
    const std::optional<QByteArray> inlineData = cell.inlineData;
    auto future = QtConcurrent::run(&decodePool(), [attachment, inlineData] {
        std::optional<QByteArray> bytes = inlineData;
        if (!bytes) {
            bytes = attachment.previewData();
            if (!bytes)
                bytes = attachment.originalData();
        }
        return bytes ? decodeSquare(*bytes, cellSide * 2) : QImage();
    });
    QPointer<SearchImageListModel> self(const_cast<SearchImageListModel *>(this));
    future.then(self.data(), [self, id, generation](const QImage &image) {
        if (self)
            self->decoded(id, image, generation);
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
            // A bounded cache: the grid asks again for what scrolls back into view.
            if (m_images.size() > 400)
                m_images.clear();
            m_images.insert(id, image);
            emit dataChanged(index(row), index(row), {Qt::DecorationRole});
        }
        return;
    }
}
