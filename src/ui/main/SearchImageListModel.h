#pragma once

#include "model/Note.h"
#include "notes/NoteImageRef.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>

class NotePictures;

// The cells of the search sheet's image grid: one per picture of each result, in
// order. A cell's picture is decoded off the GUI thread by the timeline store the
// first time the grid asks for it; a picture that does not decode takes its cell
// away.
class SearchImageListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { NoteIdRole = Qt::UserRole + 1, CellIdRole };
    static constexpr int cellSide = 110;

    explicit SearchImageListModel(NotePictures &pictures, QObject *parent = nullptr);

    // One cell per picture of each note, in order.
    void setNotes(const QList<QUuid> &noteIds);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    struct Cell {
        QUuid noteId;
        int imageIndex = 0;
    };

    void decode(const Cell &cell) const;
    void decoded(const QString &cellId, const QImage &image, quint64 generation);
    static QString cellId(const Cell &cell);

    NotePictures &m_pictures;
    QList<Cell> m_cells;
    mutable QHash<QString, QImage> m_images;
    mutable QSet<QString> m_pending;
    quint64 m_generation = 0;
};
