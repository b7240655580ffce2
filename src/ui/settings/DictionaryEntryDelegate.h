#pragma once

#include <QFontMetrics>
#include <QHash>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

// Draws and edits the dictionary table's cells: each word cell is drawn as the
// text field it becomes when clicked (frame, and its placeholder while empty), so
// a new empty row can be seen; the word editors write on every keystroke (and
// keep their cursor when the refetched row comes back); the flag cells draw their
// box at the trailing side, under the heading's set-all box; the delete cell shows
// a red trash symbol and deletes its row when clicked.
class DictionaryEntryDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    DictionaryEntryDelegate(std::function<void(const QModelIndex &)> deleteRow, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where a word cell's field stands inside the cell.
    static QRect fieldRect(const QRect &cell);
    // Between a flag cell's box (and its heading's) and the cell's trailing edge.
    static constexpr int checkTrailingMargin = 4;
    // Where a flag cell's box stands inside the cell.
    static QRect checkRect(const QStyleOptionViewItem &option);
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    // A word as its cell shows it, cut to the width with "…".
    QString elidedText(const QStyleOptionViewItem &option, const QString &text, int width) const;

    std::function<void(const QModelIndex &)> m_deleteRow;
    // The words of the cells painted lately, elided, for the font they were
    // measured in: each repaint asks for the same few dozen again (a keystroke
    // in a word, in the search), and eliding lays out the whole word.
    static constexpr qsizetype mostElided = 4096;
    mutable QHash<std::pair<QString, int>, QString> m_elided;
    mutable std::optional<QFontMetrics> m_elidedIn;
};
