#include "ui/main/SidebarListModel.h"

#include "model/Color.h"
#include "model/Note.h"

#include <QColor>

namespace {

struct FixedRow {
    const char *title;
    const char *value;
    const char *symbol;
};

constexpr FixedRow fixedRows[] = {
    {"All Notes", "all", "house.fill"},
    {"All Events", "events", "calendar.badge.clock"},
    {"Ask AI", "ai", "sparkles"},
};
const char *const categoriesHeading = "Categories";

// A count not known yet is no count at all: the row shows no number rather
// than a wrong one.
QVariant countValue(qint64 count)
{
    return count < 0 ? QVariant() : QVariant(count);
}

} // namespace

SidebarListModel::SidebarListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void SidebarListModel::setCategories(const QList<Category> &categories)
{
    beginResetModel();
    m_categories = categories;
    endResetModel();
}

void SidebarListModel::setFixedCounts(qint64 allNotes, qint64 allEvents, qint64 askAI)
{
    const qint64 counts[3] = {allNotes, allEvents, askAI};
    for (int row = 0; row < 3; ++row) {
        if (m_fixedCounts[row] == counts[row])
            continue;
        m_fixedCounts[row] = counts[row];
        emit dataChanged(index(row), index(row), {CountRole});
    }
}

void SidebarListModel::setCategoryCounts(const QHash<QUuid, qint64> &counts)
{
    const QHash<QUuid, qint64> previous = std::exchange(m_categoryCounts, counts);
    for (int i = 0; i < m_categories.size(); ++i) {
        const QUuid &id = m_categories.at(i).id;
        if (previous.value(id) != counts.value(id)) {
            const QModelIndex changed = index(headingRow + 1 + i);
            emit dataChanged(changed, changed, {CountRole});
        }
    }
}

int SidebarListModel::rowOf(const QString &selectionValue) const
{
    for (int row = 0; row < 3; ++row) {
        if (selectionValue == QLatin1String(fixedRows[row].value))
            return row;
    }
    for (int i = 0; i < m_categories.size(); ++i) {
        if (uuidText(m_categories.at(i).id) == selectionValue)
            return headingRow + 1 + i;
    }
    return -1;
}

int SidebarListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : headingRow + 1 + int(m_categories.size());
}

Qt::ItemFlags SidebarListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.row() == headingRow)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant SidebarListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    if (row < headingRow) {
        const FixedRow &fixed = fixedRows[row];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return QString::fromUtf8(fixed.title);
        case SelectionValueRole:
            return QString::fromLatin1(fixed.value);
        case RowKindRole:
            return int(RowKind::fixed);
        case SymbolRole:
            return QString::fromLatin1(fixed.symbol);
        case CountRole:
            return countValue(m_fixedCounts[row]);
        default:
            return {};
        }
    }
    if (row == headingRow) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return QString::fromUtf8(categoriesHeading);
        case RowKindRole:
            return int(RowKind::heading);
        default:
            return {};
        }
    }
    const Category &category = m_categories.at(row - headingRow - 1);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return category.name;
    case SelectionValueRole:
        return uuidText(category.id);
    case RowKindRole:
        return int(RowKind::category);
    case SymbolRole:
        return QStringLiteral("tag.fill");
    case ColorRole:
        return Color::fromHex(category.color);
    case PinnedRole:
        return category.stickToTop.value_or(false);
    case CountRole:
        return countValue(m_categoryCounts.value(category.id));
    case CategoryIdRole:
        return category.id;
    default:
        return {};
    }
}
