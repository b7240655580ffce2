#include "ui/settings/DictionaryEntryDelegate.h"

#include "ui/common/AppColors.h"
#include "ui/common/SymbolIcons.h"
#include "ui/settings/DictionaryEntryListModel.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace {
const QString sourcePlaceholder = QStringLiteral("Source");
const QString targetPlaceholder = QStringLiteral("Target");
} // namespace

DictionaryEntryDelegate::DictionaryEntryDelegate(std::function<void(const QModelIndex &)> deleteRow, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_deleteRow(std::move(deleteRow))
{
}

QWidget *DictionaryEntryDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *editor = new QLineEdit(parent);
    const bool source = index.column() == DictionaryEntryListModel::sourceColumn;
    editor->setObjectName(source ? QStringLiteral("sourceEditor") : QStringLiteral("targetEditor"));
    editor->setPlaceholderText(source ? sourcePlaceholder : targetPlaceholder);
    editor->setAccessibleName(source ? sourcePlaceholder : targetPlaceholder);
    // Every keystroke is one write, as the rows have always saved.
    connect(editor, &QLineEdit::textEdited, this,
            [this, editor] { emit const_cast<DictionaryEntryDelegate *>(this)->commitData(editor); });
    return editor;
}

void DictionaryEntryDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *line = static_cast<QLineEdit *>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    // A line edit holds at most maxLength() characters: a longer word would be
    // cut short by the first keystroke, so it is shown, not edited.
    if (text.size() > line->maxLength()) {
        line->setReadOnly(true);
        line->setText(index.data(Qt::DisplayRole).toString());
        return;
    }
    line->setReadOnly(false);
    // The row comes back after each save; the same text must not move the cursor.
    if (line->text() != text)
        line->setText(text);
}

void DictionaryEntryDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const auto *line = static_cast<QLineEdit *>(editor);
    if (line->isReadOnly())
        return;
    const QString text = line->text();
    if (text != index.data(Qt::EditRole).toString())
        model->setData(index, text, Qt::EditRole);
}

void DictionaryEntryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() != DictionaryEntryListModel::deleteColumn) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    QStyledItemDelegate::paint(painter, background, index);
    const QIcon trash = SymbolIcons::icon(QStringLiteral("trash"), AppColors::destructiveRed());
    const QRect box(option.rect.center() - QPoint(7, 7), QSize(14, 14));
    trash.paint(painter, box);
}

bool DictionaryEntryDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                          const QModelIndex &index)
{
    if (index.column() == DictionaryEntryListModel::deleteColumn && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint())) {
            m_deleteRow(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
