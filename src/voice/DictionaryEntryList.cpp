#include "voice/DictionaryEntryList.h"

#include <QStringDecoder>

#include <limits>
#include <ranges>

namespace {

// Words go into blocks of this size, so that the words of a million entries
// never have to move to grow; a word too large for a share of a block gets a
// block of its own.
constexpr qsizetype blockSize = 256 * 1024;
constexpr qint64 noDate = std::numeric_limits<qint64>::min();

QDateTime dateOf(qint64 msecs)
{
    return msecs == noDate ? QDateTime() : QDateTime::fromMSecsSinceEpoch(msecs);
}

// A word or id as it was written: QString::fromUtf8 would take a leading U+FEFF for
// a byte-order mark and drop it.
QString storedText(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

QString storedTextStart(QByteArrayView utf8, qsizetype length)
{
    // A UTF-16 unit takes at most three bytes of UTF-8, so these bytes hold
    // more than `length` units of a longer word.
    const qsizetype enough = 3 * (length + 1);
    if (utf8.size() <= enough)
        return storedText(utf8);
    // Stateful: a character the cut splits is held back rather than replaced.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8.first(enough));
}

QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The id as 16 bytes, when its text is what idText gives back.
std::optional<QUuid> compactId(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() || idText(id) != text)
        return std::nullopt;
    return id;
}

} // namespace

qint64 DictionaryEntryList::msecs(const QDateTime &at)
{
    return at.isValid() ? at.toMSecsSinceEpoch() : noDate;
}

QByteArrayView DictionaryEntryList::bytes(const Row &row, qsizetype from, qsizetype count) const
{
    return QByteArrayView(m_blocks.at(row.block)).sliced(qsizetype(row.offset) + from, count);
}

DictionaryEntry DictionaryEntryList::at(qsizetype row) const
{
    const Row &r = m_rows.at(row);
    DictionaryEntry entry{StoreRowTag{}};
    entry.id = id(row);
    entry.sourceWord = sourceWord(row);
    entry.targetWord = targetWord(row);
    entry.isCaseSensitive = r.caseSensitive;
    entry.isEnabled = r.enabled;
    entry.dateCreated = dateOf(r.created);
    entry.dateModified = dateOf(r.modified);
    return entry;
}

QString DictionaryEntryList::id(qsizetype row) const
{
    const Row &r = m_rows.at(row);
    if (r.idIsText)
        return storedText(bytes(r, r.sourceBytes + r.targetBytes, idTextBytes(r)));
    return idText(r.id);
}

QString DictionaryEntryList::sourceWord(qsizetype row) const
{
    const Row &r = m_rows.at(row);
    return storedText(bytes(r, 0, r.sourceBytes));
}

QString DictionaryEntryList::targetWord(qsizetype row) const
{
    const Row &r = m_rows.at(row);
    return storedText(bytes(r, r.sourceBytes, r.targetBytes));
}

QString DictionaryEntryList::sourceWordStart(qsizetype row, qsizetype length) const
{
    const Row &r = m_rows.at(row);
    return storedTextStart(bytes(r, 0, r.sourceBytes), length);
}

QString DictionaryEntryList::targetWordStart(qsizetype row, qsizetype length) const
{
    const Row &r = m_rows.at(row);
    return storedTextStart(bytes(r, r.sourceBytes, r.targetBytes), length);
}

// The text looked for, and for a plain-ASCII text its bytes: most words are
// plain ASCII too, and are then searched as they are kept, without making a
// QString of each, which a search through a million entries would feel.
struct DictionaryEntryList::Needle {
    QStringView text;
    Qt::CaseSensitivity cs;
    QByteArray ascii;
    bool isAscii = true;

    Needle(QStringView text, Qt::CaseSensitivity cs)
        : text(text)
        , cs(cs)
    {
        for (QChar c : text)
            isAscii = isAscii && c.unicode() < 0x80;
        if (isAscii)
            ascii = text.toLatin1();
    }

    // Only for a word of plain ASCII, where Latin-1's case folding is ASCII's.
    bool isIn(QByteArrayView word) const
    {
        return QLatin1StringView(word.data(), word.size()).contains(QLatin1StringView(ascii), cs);
    }
};

namespace {

template <typename Rows, typename Match>
QList<qsizetype> rowsWhere(const Rows &rows, const Match &matches)
{
    QList<qsizetype> found;
    for (const qsizetype row : rows) {
        if (matches(row))
            found.append(row);
    }
    return found;
}

} // namespace

bool DictionaryEntryList::wordsContain(const Row &r, const Needle &needle) const
{
    const QByteArrayView source = bytes(r, 0, r.sourceBytes);
    const QByteArrayView target = bytes(r, r.sourceBytes, r.targetBytes);
    const auto plain = [](QByteArrayView word) {
        for (char c : word) {
            if (uchar(c) >= 0x80)
                return false;
        }
        return true;
    };
    if (needle.isAscii && plain(source) && plain(target))
        return needle.isIn(source) || needle.isIn(target);
    return storedText(source).contains(needle.text, needle.cs) || storedText(target).contains(needle.text, needle.cs);
}

bool DictionaryEntryList::wordsContain(qsizetype row, QStringView text, Qt::CaseSensitivity cs) const
{
    return wordsContain(m_rows.at(row), Needle(text, cs));
}

QList<qsizetype> DictionaryEntryList::rowsContaining(QStringView text, Qt::CaseSensitivity cs,
                                                     const QList<qsizetype> &rows) const
{
    const Needle needle(text, cs);
    return rowsWhere(rows, [&](qsizetype row) { return wordsContain(m_rows.at(row), needle); });
}

QList<qsizetype> DictionaryEntryList::rowsContaining(QStringView text, Qt::CaseSensitivity cs, qsizetype from,
                                                     qsizetype to) const
{
    const Needle needle(text, cs);
    return rowsWhere(std::views::iota(from, to), [&](qsizetype row) { return wordsContain(m_rows.at(row), needle); });
}

qsizetype DictionaryEntryList::indexOf(const QString &id, qsizetype hint) const
{
    const std::optional<QUuid> compact = compactId(id);
    auto matches = [&](qsizetype row) {
        const Row &r = m_rows.at(row);
        if (r.idIsText)
            return !compact && bytes(r, r.sourceBytes + r.targetBytes, idTextBytes(r)) == id.toUtf8();
        return compact && r.id == *compact;
    };
    if (hint >= 0 && hint < m_rows.size() && matches(hint))
        return hint;
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (matches(row))
            return row;
    }
    return -1;
}

qsizetype DictionaryEntryList::placeFor(qint64 created) const
{
    qsizetype at = m_rows.size();
    while (at > 0 && m_rows.at(at - 1).created > created)
        --at;
    return at;
}

void DictionaryEntryList::putWords(Row &row, QByteArrayView source, QByteArrayView target, QByteArrayView idText)
{
    const qsizetype size = source.size() + target.size() + idText.size();
    row.sourceBytes = quint32(source.size());
    row.targetBytes = quint32(target.size());
    if (size > blockSize / 4) {
        QByteArray own;
        own.reserve(size);
        own.append(source).append(target).append(idText);
        m_blocks.append(std::move(own));
        row.block = quint32(m_blocks.size() - 1);
        row.offset = 0;
        return;
    }
    // A block shared with another list is left as it is: writing into it
    // would copy it.
    if (m_blocks.isEmpty() || !m_blocks.last().isDetached()
        || m_blocks.last().capacity() - m_blocks.last().size() < size) {
        QByteArray fresh;
        fresh.reserve(blockSize);
        m_blocks.append(std::move(fresh));
    }
    QByteArray &block = m_blocks.last();
    row.block = quint32(m_blocks.size() - 1);
    row.offset = quint32(block.size());
    block.append(source).append(target).append(idText);
}

DictionaryEntryList::Row DictionaryEntryList::rowOf(const DictionaryEntry &entry)
{
    Row row;
    row.created = msecs(entry.dateCreated);
    row.modified = msecs(entry.dateModified);
    row.caseSensitive = entry.isCaseSensitive;
    row.enabled = entry.isEnabled;
    QByteArray idBytes;
    if (const std::optional<QUuid> compact = compactId(entry.id)) {
        row.id = *compact;
    } else {
        idBytes = entry.id.toUtf8();
        row.idIsText = 1;
        row.id = QUuid(uint(idBytes.size()), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    putWords(row, entry.sourceWord.toUtf8(), entry.targetWord.toUtf8(), idBytes);
    return row;
}

void DictionaryEntryList::append(const DictionaryEntry &entry)
{
    m_rows.append(rowOf(entry));
    count(m_rows.last(), 1);
}

void DictionaryEntryList::append(const QUuid &id, QStringView sourceWord, QStringView targetWord, bool isCaseSensitive,
                                 bool isEnabled, qint64 created, qint64 modified)
{
    Row row;
    row.id = id;
    row.created = created;
    row.modified = modified;
    row.caseSensitive = isCaseSensitive;
    row.enabled = isEnabled;
    putWords(row, sourceWord.toUtf8(), targetWord.toUtf8(), {});
    m_rows.append(row);
    count(row, 1);
}

void DictionaryEntryList::insert(qsizetype row, const DictionaryEntryList &other)
{
    if (other.isEmpty())
        return;
    if (m_rows.isEmpty()) {
        *this = other;
        return;
    }
    const quint32 shift = quint32(m_blocks.size());
    m_blocks.append(other.m_blocks);
    m_garbageBytes += other.m_garbageBytes;
    m_caseSensitiveCount += other.m_caseSensitiveCount;
    m_enabledCount += other.m_enabledCount;
    QList<Row> moved = other.m_rows;
    for (Row &r : moved)
        r.block += shift;
    m_rows.insert(row, moved.size(), Row());
    std::copy(moved.cbegin(), moved.cend(), m_rows.begin() + row);
}

void DictionaryEntryList::replace(qsizetype row, const DictionaryEntry &entry)
{
    Row &was = m_rows[row];
    count(was, -1);
    const bool sameWords = idTextBytes(was) == 0 && bytes(was, 0, was.sourceBytes) == entry.sourceWord.toUtf8()
        && bytes(was, was.sourceBytes, was.targetBytes) == entry.targetWord.toUtf8() && compactId(entry.id);
    if (sameWords) {
        // Only a flag or a date: the words stay where they are.
        was.id = *compactId(entry.id);
        was.caseSensitive = entry.isCaseSensitive;
        was.enabled = entry.isEnabled;
        was.created = msecs(entry.dateCreated);
        was.modified = msecs(entry.dateModified);
        count(was, 1);
        return;
    }
    m_garbageBytes += wordBytes(was);
    m_rows[row] = rowOf(entry);
    count(m_rows.at(row), 1);
    dropGarbageIfHeavy();
}

void DictionaryEntryList::removeRows(const QList<qsizetype> &rows)
{
    if (rows.isEmpty())
        return;
    qsizetype kept = rows.first();
    qsizetype next = 0;
    for (qsizetype row = rows.first(); row < m_rows.size(); ++row) {
        if (next < rows.size() && rows.at(next) == row) {
            m_garbageBytes += wordBytes(m_rows.at(row));
            count(m_rows.at(row), -1);
            ++next;
            continue;
        }
        m_rows[kept++] = m_rows.at(row);
    }
    m_rows.resize(kept);
    dropGarbageIfHeavy();
}

DictionaryEntryList DictionaryEntryList::mid(qsizetype from, qsizetype count) const
{
    DictionaryEntryList part;
    part.m_rows = m_rows.mid(from, count);
    if (!part.m_rows.isEmpty())
        part.m_blocks = m_blocks;
    for (const Row &row : std::as_const(part.m_rows))
        part.count(row, 1);
    return part;
}

QList<DictionaryEntry> DictionaryEntryList::toList() const
{
    QList<DictionaryEntry> all;
    all.reserve(size());
    for (qsizetype row = 0; row < size(); ++row)
        all.append(at(row));
    return all;
}

void DictionaryEntryList::dropGarbageIfHeavy()
{
    qint64 held = 0;
    for (const QByteArray &block : std::as_const(m_blocks))
        held += block.size();
    if (m_garbageBytes < 1024 * 1024 || m_garbageBytes * 2 < held)
        return;
    DictionaryEntryList fresh;
    fresh.m_rows.reserve(m_rows.size());
    for (const Row &r : std::as_const(m_rows)) {
        Row moved = r;
        fresh.putWords(moved, bytes(r, 0, r.sourceBytes), bytes(r, r.sourceBytes, r.targetBytes),
                       bytes(r, r.sourceBytes + r.targetBytes, idTextBytes(r)));
        fresh.m_rows.append(moved);
    }
    fresh.m_caseSensitiveCount = m_caseSensitiveCount;
    fresh.m_enabledCount = m_enabledCount;
    *this = std::move(fresh);
}
