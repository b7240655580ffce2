#include "ui/settings/DictionaryEntryDelegate.h"

#include "ui/common/AppColors.h"
#include "ui/common/SymbolIcons.h"
#include "ui/settings/DictionaryEntryListModel.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cstring>

namespace {
const QString sourcePlaceholder = QStringLiteral("Source");
const QString targetPlaceholder = QStringLiteral("Target");
bool isWordColumn(int column)
{
    return column == DictionaryEntryListModel::sourceColumn || column == DictionaryEntryListModel::targetColumn;
}

bool isFlagColumn(int column)
{
    return column == DictionaryEntryListModel::caseColumn || column == DictionaryEntryListModel::enabledColumn;
}

QStyle *styleOf(const QStyleOptionViewItem &option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

// A style's primitive drawn once per look and then copied: a table repaints
// some twenty rows of fields and boxes at every change (an import that brings
// a hundred thousand entries, a keystroke in the search), and the style strokes
// each field's rounded outline and each box afresh, which made one repaint
// longer than a frame. The look is the primitive's size, state, palette and
// style; the pixels are those drawn in place, but for a level of rounding on
// smoothed edges. A word field's text is part of its look (`text`, drawn by
// `drawText` over the field at the pixmap's origin): laying out and shaping
// forty words at every repaint cost more than the rest of the table.
template <typename Option>
void drawPrimitiveCached(QPainter *painter, QStyle *style, QStyle::PrimitiveElement element, Option option,
                         const QWidget *widget, const QString &text = QString(),
                         const std::function<void(QPainter &)> &drawText = {})
{
    if (option.rect.isEmpty())
        return;
    const qreal ratio = painter->device()->devicePixelRatioF();
    // The look's fields as the key's characters, one byte each: a key put
    // together with QString::arg cost more than copying the pixels it names.
    struct Look {
        quintptr style;
        qint64 palette;
        qreal ratio;
        int element;
        int width;
        int height;
        uint state;
        int direction;
    } look;
    std::memset(&look, 0, sizeof look);
    look.style = quintptr(style);
    look.palette = option.palette.cacheKey();
    look.ratio = ratio;
    look.element = int(element);
    look.width = option.rect.width();
    look.height = option.rect.height();
    look.state = uint(option.state);
    look.direction = int(option.direction);
    static const QString prefix = QStringLiteral("dictionaryCell:");
    const QString key = prefix + QLatin1StringView(reinterpret_cast<const char *>(&look), sizeof look) + text;
    const QPoint at = option.rect.topLeft();
    QPixmap drawn;
    if (!QPixmapCache::find(key, &drawn)) {
        drawn = QPixmap(option.rect.size() * ratio);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        QPainter pixmapPainter(&drawn);
        pixmapPainter.setRenderHints(painter->renderHints());
        option.rect.moveTopLeft(QPoint(0, 0));
        style->drawPrimitive(element, &option, &pixmapPainter, widget);
        if (drawText)
            drawText(pixmapPainter);
        pixmapPainter.end();
        QPixmapCache::insert(key, drawn);
    }
    painter->drawPixmap(at, drawn);
}

void paintWordField(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                    const std::function<QString(const QString &, int)> &elided)
{
    const QWidget *widget = option.widget;
    QStyle *style = styleOf(option);
    // The row's own background (alternate colour, selection) around the field.
    QStyleOptionViewItem row = option;
    row.text.clear();
    row.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);

    QStyleOptionFrame field;
    field.QStyleOption::operator=(option);
    field.rect = DictionaryEntryDelegate::fieldRect(option.rect);
    field.state &= ~QStyle::State_Selected;
    field.state |= QStyle::State_Sunken;
    field.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &field, widget);
    field.midLineWidth = 0;

    const bool source = index.column() == DictionaryEntryListModel::sourceColumn;
    const QString text = index.data(Qt::DisplayRole).toString();
    // Where the text stands inside the field.
    const QRect textRect = QRect(QPoint(0, 0), field.rect.size()).adjusted(field.lineWidth + 2, 0, -field.lineWidth - 2, 0);
    const QColor ink = option.palette.color(text.isEmpty() ? QPalette::PlaceholderText : QPalette::Text);
    const QString shown = elided(text.isEmpty() ? (source ? sourcePlaceholder : targetPlaceholder) : text,
                                 textRect.width());
    // The text's look beside the field's: its words, ink and face.
    const QString textLook = QString::number(ink.rgba64().toArgb32(), 16) + QLatin1Char(':') + option.font.key()
        + QLatin1Char(':') + QString::number(field.lineWidth) + QLatin1Char(':') + shown;
    drawPrimitiveCached(painter, style, QStyle::PE_PanelLineEdit, field, widget, textLook, [&](QPainter &p) {
        p.setFont(option.font);
        p.setPen(ink);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    });
}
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

QString DictionaryEntryDelegate::elidedText(const QStyleOptionViewItem &option, const QString &text, int width) const
{
    if (!m_elidedIn || *m_elidedIn != option.fontMetrics || m_elided.size() >= mostElided) {
        m_elided.clear();
        m_elidedIn = option.fontMetrics;
    }
    const auto key = std::pair(text, width);
    if (const auto found = m_elided.constFind(key); found != m_elided.cend())
        return *found;
    const QString elided = option.fontMetrics.elidedText(text, Qt::ElideRight, width);
    m_elided.insert(key, elided);
    return elided;
}

QRect DictionaryEntryDelegate::fieldRect(const QRect &cell)
{
    return cell.adjusted(3, 2, -3, -2);
}

QRect DictionaryEntryDelegate::checkRect(const QStyleOptionViewItem &option)
{
    QStyle *style = styleOf(option);
    const int width = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
    const int height = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget);
    const QRect &cell = option.rect;
    return {cell.right() + 1 - checkTrailingMargin - width, cell.top() + (cell.height() - height) / 2, width, height};
}

void DictionaryEntryDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                   const QModelIndex &index) const
{
    if (!isWordColumn(index.column())) {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        return;
    }
    editor->setGeometry(fieldRect(option.rect));
}

void DictionaryEntryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (isWordColumn(index.column())) {
        paintWordField(painter, option, index,
                       [&](const QString &text, int width) { return elidedText(option, text, width); });
        return;
    }
    if (isFlagColumn(index.column())) {
        // The row's background, then the box where the heading's box stands.
        QStyleOptionViewItem row = option;
        initStyleOption(&row, index);
        const Qt::CheckState state = row.checkState;
        row.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        QStyle *style = styleOf(option);
        style->drawControl(QStyle::CE_ItemViewItem, &row, painter, option.widget);
        QStyleOptionViewItem box = row;
        box.rect = checkRect(option);
        box.state &= ~QStyle::State_HasFocus;
        box.state |= state == Qt::Checked   ? QStyle::State_On
            : state == Qt::PartiallyChecked ? QStyle::State_NoChange
                                            : QStyle::State_Off;
        drawPrimitiveCached(painter, style, QStyle::PE_IndicatorItemViewItemCheck, box, option.widget);
        return;
    }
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
    const bool mouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
        || event->type() == QEvent::MouseButtonDblClick;
    if (isFlagColumn(index.column()) && mouse && (index.flags() & Qt::ItemIsUserCheckable)) {
        // Only a click on the box itself toggles it, as the base delegate does
        // for a box it draws at the leading side.
        auto *click = static_cast<QMouseEvent *>(event);
        if (click->button() != Qt::LeftButton || !checkRect(option).contains(click->position().toPoint()))
            return false;
        if (event->type() != QEvent::MouseButtonRelease)
            return true;
        const auto state = Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
        return model->setData(index, state == Qt::Checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
