#pragma once

#include "model/AIMessage.h"
#include "model/AIPrompt.h"
#include "model/AIServiceInstance.h"
#include "model/Category.h"
#include "model/DictionaryEntry.h"
#include "model/Note.h"
#include "model/PendingSend.h"
#include "model/SystemSetting.h"

#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QStringDecoder>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>

#include <sqlite3.h>

#include <functional>
#include <type_traits>
#include <vector>

// How each record maps onto its table: one column per stored property, named after
// it. Only the store includes this.
namespace StoreCodec {

using namespace Qt::StringLiterals;

// An image list is kept as one blob in Qt's stream format.
inline QByteArray encodeList(const QList<QByteArray> &v)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << v;
    return out;
}
inline QList<QByteArray> decodeList(const QByteArray &bytes)
{
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_6_0);
    QList<QByteArray> out;
    stream >> out;
    if (stream.status() != QDataStream::Ok)
        out.clear();
    return out;
}

// Values go straight onto SQLite's prepared statements: list fetches and bulk
// inserts bind and read every column of every row, and a detour through
// QVariant and Qt's binding cost more there than SQLite's own work. Texts travel as UTF-8
// bytes, byte for byte (SQLite drops a leading U+FEFF from UTF-16 it is given).
inline int bindSql(sqlite3_stmt *s, int i, const QString &v)
{
    const QByteArray bytes = v.toUtf8();
    // A null string must not turn into SQL NULL, and SQLite takes a null
    // pointer for NULL: an empty text is bound from a real, empty buffer.
    return sqlite3_bind_text(s, i, bytes.isEmpty() ? "" : bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}
inline int bindSql(sqlite3_stmt *s, int i, bool v)
{
    return sqlite3_bind_int(s, i, v ? 1 : 0);
}
inline int bindSql(sqlite3_stmt *s, int i, qint64 v)
{
    return sqlite3_bind_int64(s, i, v);
}
inline int bindSql(sqlite3_stmt *s, int i, const QUuid &v)
{
    const QByteArray text = uuidText(v).toLatin1();
    return sqlite3_bind_text(s, i, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}
inline int bindSql(sqlite3_stmt *s, int i, const QDateTime &v)
{
    return sqlite3_bind_int64(s, i, v.toMSecsSinceEpoch());
}
// A null byte array is stored as NULL, as Qt stored it; an empty one as an empty blob.
inline int bindSql(sqlite3_stmt *s, int i, const QByteArray &v)
{
    if (v.isNull())
        return sqlite3_bind_null(s, i);
    return sqlite3_bind_blob(s, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
}
inline int bindSql(sqlite3_stmt *s, int i, const QList<QByteArray> &v)
{
    return bindSql(s, i, encodeList(v));
}
template <typename E>
requires std::is_enum_v<E>
int bindSql(sqlite3_stmt *s, int i, E v)
{
    for (const auto &[c, raw] : RawEnumTraits<E>::table) {
        if (c == v)
            return sqlite3_bind_text(s, i, raw, -1, SQLITE_STATIC);
    }
    return sqlite3_bind_text(s, i, "", 0, SQLITE_STATIC);
}
template <typename T>
int bindSql(sqlite3_stmt *s, int i, const std::optional<T> &v)
{
    return v ? bindSql(s, i, *v) : sqlite3_bind_null(s, i);
}

inline QByteArrayView columnBytes(sqlite3_stmt *s, int i)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
    return QByteArrayView(text, text ? sqlite3_column_bytes(s, i) : 0);
}
// QString::fromUtf8 would drop a leading U+FEFF as a byte order mark; a text
// that starts with one keeps it.
inline void readSql(sqlite3_stmt *s, int i, QString &out)
{
    const QByteArrayView bytes = columnBytes(s, i);
    if (bytes.isEmpty()) {
        out = bytes.data() ? QString(u""_s) : QString();
        return;
    }
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    out = decoder(bytes);
}
inline void readSql(sqlite3_stmt *s, int i, bool &out)
{
    out = sqlite3_column_int64(s, i) != 0;
}
inline void readSql(sqlite3_stmt *s, int i, qint64 &out)
{
    out = sqlite3_column_int64(s, i);
}
inline void readSql(sqlite3_stmt *s, int i, QUuid &out)
{
    out = QUuid::fromString(QLatin1StringView(columnBytes(s, i)));
}
// A list fetch converts one time per row.
inline void readSql(sqlite3_stmt *s, int i, QDateTime &out)
{
    out = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(s, i), noteTimeZone());
}
inline void readSql(sqlite3_stmt *s, int i, QByteArray &out)
{
    const void *blob = sqlite3_column_blob(s, i);
    out = blob ? QByteArray(static_cast<const char *>(blob), sqlite3_column_bytes(s, i)) : QByteArray();
}
inline void readSql(sqlite3_stmt *s, int i, QList<QByteArray> &out)
{
    QByteArray bytes;
    readSql(s, i, bytes);
    out = decodeList(bytes);
}
// Compared as bytes: exact and case-sensitive, as fromRawValue matches.
template <typename E>
requires std::is_enum_v<E> std::optional<E> rawEnumAt(sqlite3_stmt *s, int i)
{
    const QByteArrayView bytes = columnBytes(s, i);
    for (const auto &[c, raw] : RawEnumTraits<E>::table) {
        if (bytes == QByteArrayView(raw))
            return c;
    }
    return std::nullopt;
}
template <typename E>
requires std::is_enum_v<E>
void readSql(sqlite3_stmt *s, int i, E &out)
{
    out = rawEnumAt<E>(s, i).value_or(E{});
}
// An optional enum whose stored text names no case reads as absent.
template <typename E>
requires std::is_enum_v<E>
void readSql(sqlite3_stmt *s, int i, std::optional<E> &out)
{
    out = sqlite3_column_type(s, i) == SQLITE_NULL ? std::nullopt : rawEnumAt<E>(s, i);
}
template <typename T>
void readSql(sqlite3_stmt *s, int i, std::optional<T> &out)
{
    if (sqlite3_column_type(s, i) == SQLITE_NULL) {
        out.reset();
        return;
    }
    T value{};
    readSql(s, i, value);
    out = std::move(value);
}

} // namespace StoreCodec

template <typename R>
struct StoreColumn {
    QString name;
    QString definition; // type and constraints
    std::function<int(sqlite3_stmt *, int, const R &)> bind; // SQLite's result code
    std::function<void(R &, sqlite3_stmt *, int)> read;
    // Large blobs: not read by list fetches, and written only when the record says
    // it holds them.
    bool lazy = false;
};

template <typename R>
struct StoreTable {
    QString name;
    std::vector<StoreColumn<R>> columns; // the first is the primary key "id"
    QStringList indexes; // CREATE INDEX statements

    QString createSql() const;
    QString insertSql() const;
    QString updateSql(bool withLazy) const;
    QString selectColumns(bool withLazy) const;
};

template <typename R, typename T>
StoreColumn<R> storeColumn(const char *name, const char *definition, T R::*member, bool lazy = false)
{
    return StoreColumn<R>{QString::fromLatin1(name), QString::fromLatin1(definition),
                          [member](sqlite3_stmt *s, int i, const R &r) { return StoreCodec::bindSql(s, i, r.*member); },
                          [member](R &r, sqlite3_stmt *s, int i) { StoreCodec::readSql(s, i, r.*member); }, lazy};
}

template <typename R>
QString StoreTable<R>::createSql() const
{
    QStringList defs;
    for (const auto &c : columns)
        defs << QStringLiteral("\"%1\" %2").arg(c.name, c.definition);
    return QStringLiteral("CREATE TABLE \"%1\" (%2)").arg(name, defs.join(QStringLiteral(", ")));
}

template <typename R>
QString StoreTable<R>::insertSql() const
{
    QStringList names, marks;
    for (const auto &c : columns) {
        names << QLatin1Char('"') + c.name + QLatin1Char('"');
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
        .arg(name, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

template <typename R>
QString StoreTable<R>::updateSql(bool withLazy) const
{
    QStringList sets;
    for (size_t i = 1; i < columns.size(); ++i) {
        if (columns[i].lazy && !withLazy)
            continue;
        sets << QStringLiteral("\"%1\" = ?").arg(columns[i].name);
    }
    return QStringLiteral("UPDATE \"%1\" SET %2 WHERE \"id\" = ?").arg(name, sets.join(QStringLiteral(", ")));
}

template <typename R>
QString StoreTable<R>::selectColumns(bool withLazy) const
{
    QStringList names;
    for (const auto &c : columns) {
        if (c.lazy && !withLazy)
            continue;
        names << QLatin1Char('"') + c.name + QLatin1Char('"');
    }
    return names.join(QStringLiteral(", "));
}

namespace StoreTables {
const StoreTable<Note> &notes();
const StoreTable<NoteAttachment> &attachments();
const StoreTable<Comment> &comments();
const StoreTable<Category> &categories();
const StoreTable<SystemSetting> &settings();
const StoreTable<AIPrompt> &prompts();
const StoreTable<AIServiceInstance> &services();
const StoreTable<DictionaryEntry> &dictionaryEntries();
const StoreTable<AIMessage> &messages();
const StoreTable<PendingSend> &pendingSends();

template <typename R>
const StoreTable<R> &tableFor();
template <>
inline const StoreTable<Note> &tableFor<Note>()
{
    return notes();
}
template <>
inline const StoreTable<NoteAttachment> &tableFor<NoteAttachment>()
{
    return attachments();
}
template <>
inline const StoreTable<Comment> &tableFor<Comment>()
{
    return comments();
}
template <>
inline const StoreTable<Category> &tableFor<Category>()
{
    return categories();
}
template <>
inline const StoreTable<SystemSetting> &tableFor<SystemSetting>()
{
    return settings();
}
template <>
inline const StoreTable<AIPrompt> &tableFor<AIPrompt>()
{
    return prompts();
}
template <>
inline const StoreTable<AIServiceInstance> &tableFor<AIServiceInstance>()
{
    return services();
}
template <>
inline const StoreTable<DictionaryEntry> &tableFor<DictionaryEntry>()
{
    return dictionaryEntries();
}
template <>
inline const StoreTable<AIMessage> &tableFor<AIMessage>()
{
    return messages();
}

template <>
inline const StoreTable<PendingSend> &tableFor<PendingSend>()
{
    return pendingSends();
}

// Every CREATE statement in schema order.
QStringList schema();
QStringList tableNames();
// Tables a store made by an earlier build lacks: it gets them when it is next
// opened, so their absence is no damage. Their CREATE statements.
QStringList addedTables();
QStringList addedTableNames();
// The columns of each table, by table name.
QHash<QString, QStringList> columnNames();
} // namespace StoreTables
