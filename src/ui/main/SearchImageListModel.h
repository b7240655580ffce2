#pragma once

#include "model/Note.h"
#include "notes/NoteImageRef.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

#include <functional>

class BubbleImageCache;
class NotePictures;

// The cells of the search sheet's image grid: one per picture of each result, in
// order. A cell's picture comes from the decoded pictures the timeline shows
// too, decoded off the GUI thread the first time the grid asks for it; a
// picture that does not decode takes its cell away.
class SearchImageListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { NoteIdRole = Qt::UserRole + 1, CellIdRole };
    static constexpr int cellSide = 110;

    // `lookup` finds a result's note, which names its pictures and its cells.
    using Lookup = std::function<const Note *(const QUuid &)>;
    SearchImageListModel(NotePictures &pictures, BubbleImageCache &images, Lookup lookup, QObject *parent = nullptr);

    // One cell per picture of each note, in order.
    void setNotes(const QList<QUuid> &noteIds);
    // The grid's pictures leave the shared cache, where they would otherwise
    // stay beside the timeline's after the sheet has closed.
    void forgetPictures();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    struct Cell {
        QUuid noteId;
        int imageIndex = 0;
    };

    void imageReady(const QUuid &noteId);
    void imageUndecodable(const QUuid &noteId);
    static QString cellId(const Cell &cell);
    QString accessibleName(const Cell &cell) const;

    NotePictures &m_pictures;
    BubbleImageCache &m_images;
    Lookup m_lookup;
    // The cache belongs to the timeline, which may go first when the screens
    // are taken down.
    QPointer<BubbleImageCache> m_imagesAlive;
    QList<Cell> m_cells;
};
