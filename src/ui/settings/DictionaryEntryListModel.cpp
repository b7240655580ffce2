#include "ui/settings/DictionaryEntryListModel.h"

#include "voice/DictionaryViewModel.h"

namespace {
const QString sourceText = QStringLiteral("Source");
const QString targetText = QStringLiteral("Target");
const QString caseText = QStringLiteral("Case");
const QString enabledText = QStringLiteral("Enabled");
const QString caseHelp = QStringLiteral("Case sensitive");
const QString deleteHelp = QStringLiteral("Delete entry");

// A cell is a few dozen characters wide: laying out all of a word of millions
// of characters to elide it would stop the window for seconds.
QString shownPrefix(const QString &word)
{
    if (word.size() <= DictionaryEntryListModel::shownLength)
        return word;
    qsizetype cut = DictionaryEntryListModel::shownLength;
    if (word.at(cut - 1).isHighSurrogate())
        --cut;
    return word.first(cut) + QChar(0x2026);
}

bool sameContent(const DictionaryEntry &a, const DictionaryEntry &b)
{
    return a.sourceWord == b.sourceWord && a.targetWord == b.targetWord && a.isCaseSensitive == b.isCaseSensitive
        && a.isEnabled == b.isEnabled;
}
} // namespace

DictionaryEntryListModel::DictionaryEntryListModel(DictionaryViewModel &dictionary, QObject *parent)
    : QAbstractTableModel(parent)
    , m_dictionary(dictionary)
    , m_entries(dictionary.entries())
{
    connect(&m_dictionary, &DictionaryViewModel::entriesChanged, this, &DictionaryEntryListModel::refetch);
    connect(&m_dictionary, &DictionaryViewModel::entryChanged, this, [this](qsizetype row) {
        if (row >= m_entries.size())
            return refetch();
        m_entries[row] = m_dictionary.entries().at(row);
        emit dataChanged(index(int(row), 0), index(int(row), columnCount_ - 1));
    });
}

int DictionaryEntryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int DictionaryEntryListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant DictionaryEntryListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const DictionaryEntry &entry = m_entries.at(index.row());
    if (role == entryIdRole)
        return entry.id;
    switch (index.column()) {
    case sourceColumn:
        if (role == Qt::DisplayRole)
            return shownPrefix(entry.sourceWord);
        if (role == Qt::EditRole)
            return entry.sourceWord;
        if (role == Qt::AccessibleTextRole)
            return sourceText + QStringLiteral(": ") + shownPrefix(entry.sourceWord);
        break;
    case targetColumn:
        if (role == Qt::DisplayRole)
            return shownPrefix(entry.targetWord);
        if (role == Qt::EditRole)
            return entry.targetWord;
        if (role == Qt::AccessibleTextRole)
            return targetText + QStringLiteral(": ") + shownPrefix(entry.targetWord);
        break;
    case caseColumn:
        if (role == Qt::CheckStateRole)
            return entry.isCaseSensitive ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return caseHelp;
        break;
    case enabledColumn:
        if (role == Qt::CheckStateRole)
            return entry.isEnabled ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return enabledText;
        break;
    case deleteColumn:
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return deleteHelp;
        break;
    default:
        break;
    }
    return {};
}

QVariant DictionaryEntryListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case sourceColumn:
        return sourceText;
    case targetColumn:
        return targetText;
    case caseColumn:
        return caseText;
    case enabledColumn:
        return enabledText;
    default:
        return QString();
    }
}

Qt::ItemFlags DictionaryEntryListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    switch (index.column()) {
    case sourceColumn:
    case targetColumn:
        return flags | Qt::ItemIsEditable;
    case caseColumn:
    case enabledColumn:
        return flags | Qt::ItemIsUserCheckable;
    default:
        return flags;
    }
}

bool DictionaryEntryListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    DictionaryEntry changed = m_entries.at(index.row());
    if (index.column() == sourceColumn && role == Qt::EditRole)
        changed.sourceWord = value.toString();
    else if (index.column() == targetColumn && role == Qt::EditRole)
        changed.targetWord = value.toString();
    else if (index.column() == caseColumn && role == Qt::CheckStateRole)
        changed.isCaseSensitive = value.toInt() == Qt::Checked;
    else if (index.column() == enabledColumn && role == Qt::CheckStateRole)
        changed.isEnabled = value.toInt() == Qt::Checked;
    else
        return false;
    const bool saved = m_dictionary.updateEntry(changed, index.row());
    // A refused save leaves the entry as it was: the cell shows it again.
    if (!saved)
        emit dataChanged(index, index);
    return saved;
}

void DictionaryEntryListModel::refetch()
{
    const QList<DictionaryEntry> fresh = m_dictionary.entries();
    const qsizetype oldCount = m_entries.size();
    const qsizetype newCount = fresh.size();

    auto sameIds = [&](qsizetype from, qsizetype to, qsizetype shift) {
        for (qsizetype i = from; i < to; ++i) {
            if (m_entries.at(i).id != fresh.at(i + shift).id)
                return false;
        }
        return true;
    };

    if (newCount >= oldCount && sameIds(0, oldCount, 0)) {
        QList<qsizetype> changed;
        for (qsizetype i = 0; i < oldCount; ++i) {
            if (!sameContent(m_entries.at(i), fresh.at(i)))
                changed.append(i);
        }
        if (newCount > oldCount) {
            beginInsertRows({}, int(oldCount), int(newCount - 1));
            m_entries = fresh;
            endInsertRows();
        } else {
            m_entries = fresh;
        }
        for (qsizetype i : changed)
            emit dataChanged(index(int(i), 0), index(int(i), columnCount_ - 1));
        return;
    }
    if (newCount < oldCount) {
        // Rows removed: find the first stretch that went, when it is one stretch.
        qsizetype first = 0;
        while (first < newCount && m_entries.at(first).id == fresh.at(first).id)
            ++first;
        const qsizetype gone = oldCount - newCount;
        if (sameIds(first + gone, oldCount, -gone)) {
            beginRemoveRows({}, int(first), int(first + gone - 1));
            m_entries.remove(first, gone);
            endRemoveRows();
            for (qsizetype i = 0; i < newCount; ++i) {
                if (!sameContent(m_entries.at(i), fresh.at(i))) {
                    m_entries[i] = fresh.at(i);
                    emit dataChanged(index(int(i), 0), index(int(i), columnCount_ - 1));
                }
            }
            return;
        }
    }
    beginResetModel();
    m_entries = fresh;
    endResetModel();
}
