#include "ui/settings/DictionaryEntryListModel.h"

#include "model/Later.h"
#include "model/WhenFinished.h"
#include "voice/DictionaryViewModel.h"

#include <QtConcurrent/QtConcurrentRun>

#include <numeric>

namespace {
// Rows the view hears of in one turn: for each, the table's header writes an
// item into a list of its own, and a million of them stop the window for
// longer than a frame.
constexpr qsizetype rowsPerTurn = 25'000;
// New rows a search shown is matched against at once, well within a frame;
// more (an import) are left to a search in the background.
constexpr qsizetype rowsMatchedAtOnce = 1'000;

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

} // namespace

DictionaryEntryListModel::DictionaryEntryListModel(DictionaryViewModel &dictionary, QObject *parent)
    : QAbstractTableModel(parent)
    , m_dictionary(dictionary)
    , m_count(dictionary.entryCount())
{
    connect(&m_dictionary, &DictionaryViewModel::entriesInserted, this, &DictionaryEntryListModel::entriesInserted);
    connect(&m_dictionary, &DictionaryViewModel::entriesRemoved, this, &DictionaryEntryListModel::entriesRemoved);
    connect(&m_dictionary, &DictionaryViewModel::entriesChanged, this, &DictionaryEntryListModel::entriesChanged);
    connect(&m_dictionary, &DictionaryViewModel::entryChanged, this, &DictionaryEntryListModel::entryChanged);
    // One search at a time: a newer one waits for the one running, and those
    // overtaken meanwhile never start.
    m_searcher.setMaxThreadCount(1);
}

int DictionaryEntryListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(filtering() ? m_shown.size() : m_count);
}

qsizetype DictionaryEntryListModel::entryRowOf(int row) const
{
    qsizetype at = filtering() ? m_shown.at(row) : row;
    if (m_shiftFrom >= 0 && at >= m_shiftFrom)
        at = at < m_shiftPast ? -1 : at + m_shift;
    return at < m_dictionary.entryCount() ? at : -1;
}

DictionaryEntry DictionaryEntryListModel::entry(int row) const
{
    return m_dictionary.entry(entryRowOf(row));
}

QString DictionaryEntryListModel::entryId(int row) const
{
    return m_dictionary.entryList().id(entryRowOf(row));
}

int DictionaryEntryListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant DictionaryEntryListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const qsizetype at = entryRowOf(index.row());
    if (at < 0)
        return {};
    const DictionaryEntryList &entries = m_dictionary.entryList();
    if (role == entryIdRole)
        return entries.id(at);
    switch (index.column()) {
    case sourceColumn:
    case targetColumn: {
        if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole)
            break;
        const bool source = index.column() == sourceColumn;
        if (role == Qt::EditRole)
            return source ? entries.sourceWord(at) : entries.targetWord(at);
        // Painting asks for every cell shown: only the start a cell can show
        // is decoded, not all of a long word.
        const QString start = source ? entries.sourceWordStart(at, shownLength)
                                     : entries.targetWordStart(at, shownLength);
        if (role == Qt::DisplayRole)
            return shownPrefix(start);
        return (source ? sourceText : targetText) + QStringLiteral(": ") + shownPrefix(start);
    }
    case caseColumn:
        if (role == Qt::CheckStateRole)
            return entries.isCaseSensitive(at) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return caseHelp;
        break;
    case enabledColumn:
        if (role == Qt::CheckStateRole)
            return entries.isEnabled(at) ? Qt::Checked : Qt::Unchecked;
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
    const qsizetype at = entryRowOf(index.row());
    if (at < 0)
        return false;
    DictionaryEntry changed = m_dictionary.entry(at);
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
    const bool saved = m_dictionary.updateEntry(changed, at);
    // A refused save leaves the entry as it was: the cell shows it again.
    if (!saved)
        emit dataChanged(index, index);
    return saved;
}

bool DictionaryEntryListModel::matches(const DictionaryEntry &entry) const
{
    return !filtering() || entry.sourceWord.contains(m_shownText, Qt::CaseInsensitive)
        || entry.targetWord.contains(m_shownText, Qt::CaseInsensitive);
}

bool DictionaryEntryListModel::matchesAt(qsizetype entryRow) const
{
    return !filtering() || m_dictionary.entryList().wordsContain(entryRow, m_shownText, Qt::CaseInsensitive);
}

QList<qsizetype> DictionaryEntryListModel::matchingRows(qsizetype from, qsizetype to) const
{
    if (!filtering())
        return {};
    return m_dictionary.entryList().rowsContaining(m_shownText, Qt::CaseInsensitive, from, to);
}

int DictionaryEntryListModel::rowOf(qsizetype entryRow) const
{
    if (!filtering()) {
        if (m_insertingAt >= 0 && entryRow >= m_insertingAt)
            entryRow = entryRow < m_insertingAt + m_shift ? -1 : entryRow - m_shift;
        return entryRow < m_count ? int(entryRow) : -1;
    }
    const auto it = std::lower_bound(m_shown.cbegin(), m_shown.cend(), entryRow);
    return it != m_shown.cend() && *it == entryRow ? int(it - m_shown.cbegin()) : -1;
}

QList<qsizetype> DictionaryEntryListModel::shownEntryRows() const
{
    if (filtering())
        return m_shown;
    QList<qsizetype> rows(m_count);
    std::iota(rows.begin(), rows.end(), qsizetype(0));
    return rows;
}

void DictionaryEntryListModel::setFilterText(const QString &text)
{
    if (text == m_filterText)
        return;
    m_filterText = text;
    if (!text.isEmpty()) {
        // A longer search finds only among what the shorter one found.
        const bool narrower = filtering() && text.contains(m_shownText, Qt::CaseInsensitive);
        return startSearch(narrower ? std::optional(m_shown) : std::nullopt);
    }
    // Every row, at once: nothing to search.
    m_searching = false;
    *m_newestSearch = ++m_searchNumber;
    if (filtering()) {
        m_shownText.clear();
        m_shown.clear();
        resetRows();
    }
    emit searchSettled();
}

void DictionaryEntryListModel::startSearch(std::optional<QList<qsizetype>> among)
{
    m_searching = true;
    const quint64 number = ++m_searchNumber;
    *m_newestSearch = number;
    // The copy shares the list's rows and words; an edit meanwhile copies the
    // rows it changes on the window's side, not the search's.
    auto found = QtConcurrent::run(
        &m_searcher,
        [entries = m_dictionary.entryList(), among = std::move(among), text = m_filterText, number,
         newest = m_newestSearch] {
            if (*newest != number)
                return std::optional<QList<qsizetype>>();
            return std::optional(among ? entries.rowsContaining(text, Qt::CaseInsensitive, *among)
                                       : entries.rowsContaining(text, Qt::CaseInsensitive, 0, entries.size()));
        });
    // Heard in a turn of its own, never within the change that asked for it,
    // even when the search was done before: the handlers of a change are not re-entered.
    whenFinished(found, this, [this, number](const std::optional<QList<qsizetype>> &rows) {
        if (rows && number == m_searchNumber)
            showFound(*rows);
    });
}

void DictionaryEntryListModel::searchAgainIfUnderWay()
{
    if (m_searching)
        startSearch();
}

void DictionaryEntryListModel::showFound(const QList<qsizetype> &rows)
{
    m_searching = false;
    // The same rows for the same text, as after an edit that moved none: the
    // view keeps its editors and scroll position.
    if (m_shownText == m_filterText && rows == m_shown) {
        emit searchSettled();
        return;
    }
    beginResetModel();
    m_insertingAt = -1;
    m_shiftFrom = -1;
    m_shift = 0;
    m_count = m_dictionary.entryCount();
    m_shownText = m_filterText;
    m_shown = rows;
    endResetModel();
    emit searchSettled();
}

void DictionaryEntryListModel::announceInserted()
{
    if (m_insertingAt < 0)
        return;
    const qsizetype count = std::min(m_shift, rowsPerTurn);
    beginInsertRows({}, int(m_insertingAt), int(m_insertingAt + count - 1));
    m_count += count;
    m_insertingAt += count;
    m_shift -= count;
    m_shiftFrom = m_insertingAt;
    m_shiftPast = m_insertingAt;
    if (m_shift == 0) {
        m_shiftFrom = -1;
        m_insertingAt = -1;
    }
    endInsertRows();
    if (m_insertingAt >= 0)
        Later::call(this, &DictionaryEntryListModel::announceInserted);
}

void DictionaryEntryListModel::resetRows()
{
    beginResetModel();
    m_insertingAt = -1;
    m_shiftFrom = -1;
    m_shift = 0;
    m_count = m_dictionary.entryCount();
    endResetModel();
}

void DictionaryEntryListModel::finishInserting()
{
    while (m_insertingAt >= 0) {
        beginInsertRows({}, int(m_insertingAt), int(m_insertingAt + m_shift - 1));
        m_count += m_shift;
        m_shift = 0;
        m_shiftFrom = -1;
        m_insertingAt = -1;
        endInsertRows();
    }
}

void DictionaryEntryListModel::entriesInserted(qsizetype from, qsizetype count)
{
    m_stepped = true;
    if (!filtering()) {
        searchAgainIfUnderWay();
        if (m_insertingAt >= 0) {
            // Right after the rows still to come, as "Add Entry" puts them:
            // all are told at once; anywhere else the view starts afresh.
            if (from == m_insertingAt + m_shift) {
                m_shift += count;
                finishInserting();
            } else {
                resetRows();
            }
            return;
        }
        m_insertingAt = from;
        m_shiftFrom = from;
        m_shiftPast = from;
        m_shift = count;
        announceInserted();
        return;
    }
    // The rows shown move on past the new ones before the view hears of those.
    auto moved = std::lower_bound(m_shown.begin(), m_shown.end(), from);
    const int at = int(moved - m_shown.begin());
    for (; moved != m_shown.end(); ++moved)
        *moved += count;
    if (count > rowsMatchedAtOnce)
        return startSearch();
    const QList<qsizetype> matching = matchingRows(from, from + count);
    if (!matching.isEmpty()) {
        beginInsertRows({}, at, int(at + matching.size() - 1));
        m_shown.insert(at, matching.size(), 0);
        std::copy(matching.cbegin(), matching.cend(), m_shown.begin() + at);
        endInsertRows();
    }
    searchAgainIfUnderWay();
}

void DictionaryEntryListModel::entriesRemoved(const QList<qsizetype> &rows)
{
    m_stepped = true;
    if (!filtering())
        searchAgainIfUnderWay();
    if (m_insertingAt >= 0)
        return resetRows();
    auto goneBefore = [&](qsizetype row) { return std::lower_bound(rows.cbegin(), rows.cend(), row) - rows.cbegin(); };
    if (!filtering()) {
        const qsizetype first = rows.first();
        const qsizetype count = rows.size();
        if (rows.last() - first + 1 != count)
            return resetRows();
        m_shiftFrom = first;
        m_shiftPast = first + count;
        m_shift = -count;
        beginRemoveRows({}, int(first), int(first + count - 1));
        m_count -= count;
        m_shiftFrom = -1;
        endRemoveRows();
        return;
    }
    // Shown rows keep their places, those that went marked, until the view has heard.
    QList<int> gone;
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        const qsizetype before = goneBefore(m_shown.at(i));
        if (before < rows.size() && rows.at(before) == m_shown.at(i)) {
            gone.append(int(i));
            m_shown[i] = -1;
        } else {
            m_shown[i] -= before;
        }
    }
    // Each stretch of gone rows, from the last, so that the earlier keep their places.
    for (qsizetype end = gone.size(); end > 0;) {
        qsizetype start = end - 1;
        while (start > 0 && gone.at(start - 1) == gone.at(start) - 1)
            --start;
        beginRemoveRows({}, gone.at(start), gone.at(end - 1));
        m_shown.remove(gone.at(start), end - start);
        endRemoveRows();
        end = start;
    }
    searchAgainIfUnderWay();
}

void DictionaryEntryListModel::entriesChanged()
{
    if (std::exchange(m_stepped, false))
        return;
    if (m_insertingAt >= 0) {
        searchAgainIfUnderWay();
        return resetRows();
    }
    const qsizetype count = m_dictionary.entryCount();
    if (!filtering()) {
        searchAgainIfUnderWay();
        if (count != m_count)
            resetRows();
        else if (count > 0)
            emit dataChanged(index(0, 0), index(int(count - 1), columnCount_ - 1));
        return;
    }
    // The rows shown are painted afresh and stay until the search over the
    // changed list says which to show.
    if (!m_shown.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_shown.size() - 1), columnCount_ - 1));
    startSearch();
}

void DictionaryEntryListModel::entryChanged(qsizetype entryRow)
{
    finishInserting();
    const int row = rowOf(entryRow);
    const bool shown = matchesAt(entryRow);
    if (row >= 0 && shown) {
        emit dataChanged(index(row, 0), index(row, columnCount_ - 1));
    } else if (row >= 0) {
        beginRemoveRows({}, row, row);
        m_shown.remove(row);
        endRemoveRows();
    } else if (shown && filtering()) {
        const int at = int(std::lower_bound(m_shown.cbegin(), m_shown.cend(), entryRow) - m_shown.cbegin());
        beginInsertRows({}, at, at);
        m_shown.insert(at, entryRow);
        endInsertRows();
    }
    searchAgainIfUnderWay();
}
