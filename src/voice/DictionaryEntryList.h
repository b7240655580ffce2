#pragma once

#include "model/DictionaryEntry.h"

#include <QByteArray>
#include <QList>
#include <QUuid>

// The dictionary's entries in order, held compactly: a dictionary of a million
// imported entries must fit in a few times its file, and a DictionaryEntry
// (an id as 36 UTF-16 characters, two UTF-16 words, two date objects) costs
// several hundred bytes. Here an id is its 16 bytes, the words are UTF-8 in
// shared blocks and the dates are milliseconds; a DictionaryEntry is made only
// for the entry asked for. Copies share the blocks; a copy's rows are copied on
// its first change.
class DictionaryEntryList
{
public:
    qsizetype size() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }

    DictionaryEntry at(qsizetype row) const;
    QString id(qsizetype row) const;
    QString sourceWord(qsizetype row) const;
    QString targetWord(qsizetype row) const;
    // The start of a word for showing it: the whole word when it has at most
    // `length` UTF-16 units, else more than `length` of its first ones, whole
    // characters. Only the bytes those take are decoded: a word may be
    // millions of characters long, and a cell shows a few dozen.
    QString sourceWordStart(qsizetype row, qsizetype length) const;
    QString targetWordStart(qsizetype row, qsizetype length) const;
    bool isCaseSensitive(qsizetype row) const { return m_rows.at(row).caseSensitive; }
    bool isEnabled(qsizetype row) const { return m_rows.at(row).enabled; }
    // How many entries have each flag set, kept as the list changes.
    qsizetype caseSensitiveCount() const { return m_caseSensitiveCount; }
    qsizetype enabledCount() const { return m_enabledCount; }
    // Milliseconds since the epoch.
    qint64 created(qsizetype row) const { return m_rows.at(row).created; }
    // Whether either word holds the text.
    bool wordsContain(qsizetype row, QStringView text, Qt::CaseSensitivity cs) const;
    // Those of the rows given (ascending) where either word holds the text.
    QList<qsizetype> rowsContaining(QStringView text, Qt::CaseSensitivity cs, const QList<qsizetype> &rows) const;
    // The same for the rows from `from` up to `to`.
    QList<qsizetype> rowsContaining(QStringView text, Qt::CaseSensitivity cs, qsizetype from, qsizetype to) const;
    // The row of the entry with this id, or -1; `hint` is looked at first.
    qsizetype indexOf(const QString &id, qsizetype hint = -1) const;
    // The rows, from the first, whose creation is after `created`: entries made
    // at one moment go before them.
    qsizetype placeFor(qint64 created) const;

    void reserve(qsizetype rows) { m_rows.reserve(rows); }
    void append(const DictionaryEntry &entry);
    // For an entry made here rather than read: no id text to take apart.
    void append(const QUuid &id, QStringView sourceWord, QStringView targetWord, bool isCaseSensitive, bool isEnabled,
                qint64 created, qint64 modified);
    // Puts the rows of `other` in at `row`.
    void insert(qsizetype row, const DictionaryEntryList &other);
    void replace(qsizetype row, const DictionaryEntry &entry);
    // Rows ascending, each once.
    void removeRows(const QList<qsizetype> &rows);
    DictionaryEntryList mid(qsizetype from, qsizetype count = -1) const;

    QList<DictionaryEntry> toList() const;

    static qint64 msecs(const QDateTime &at);

private:
    struct Row {
        // An id that is not the upper-case text of a UUID is kept as text,
        // after the words, and `id` holds its length in bytes.
        QUuid id;
        qint64 created = 0;
        qint64 modified = 0;
        quint32 block : 29 = 0;
        quint32 caseSensitive : 1 = 0;
        quint32 enabled : 1 = 1;
        quint32 idIsText : 1 = 0;
        quint32 offset = 0;
        quint32 sourceBytes = 0;
        quint32 targetBytes = 0;
    };
    static_assert(sizeof(Row) == 48);

    QByteArrayView bytes(const Row &row, qsizetype from, qsizetype count) const;
    struct Needle;
    bool wordsContain(const Row &row, const Needle &needle) const;
    qsizetype idTextBytes(const Row &row) const { return row.idIsText ? qsizetype(row.id.data1) : 0; }
    qsizetype wordBytes(const Row &row) const { return row.sourceBytes + row.targetBytes + idTextBytes(row); }
    // Writes the row's words (and id text) into the last block, or a new one.
    void putWords(Row &row, QByteArrayView source, QByteArrayView target, QByteArrayView idText);
    Row rowOf(const DictionaryEntry &entry);
    void count(const Row &row, int sign)
    {
        m_caseSensitiveCount += row.caseSensitive ? sign : 0;
        m_enabledCount += row.enabled ? sign : 0;
    }
    // Words no row points at any more are dropped once they outweigh the rest.
    void dropGarbageIfHeavy();

    QList<Row> m_rows;
    QList<QByteArray> m_blocks;
    qint64 m_garbageBytes = 0;
    qsizetype m_caseSensitiveCount = 0;
    qsizetype m_enabledCount = 0;
};
