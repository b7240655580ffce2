#pragma once

#include "model/AIMessage.h"
#include "model/AIPrompt.h"
#include "model/AIServiceInstance.h"
#include "model/Category.h"
#include "model/DictionaryEntry.h"
#include "model/Note.h"
#include "model/SystemSetting.h"

#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>

#include <functional>
#include <type_traits>
#include <vector>

// How each record maps onto its table: one column per stored property, named after
// it. Only the store includes this.
namespace StoreCodec {

using namespace Qt::StringLiterals;

// Texts go to SQLite as UTF-8 bytes, which the statement casts back to text
// (see textMark): Qt would bind a QString as UTF-16, and SQLite drops a leading
// U+FEFF from UTF-16 it is given, so a word starting with one lost it. A null
// string would bind as SQL NULL; a text that is merely empty must stay text.
inline QVariant toSql(const QString &v)
{
    const QByteArray bytes = v.toUtf8();
    return bytes.isNull() ? QByteArray("", 0) : bytes;
}
inline QVariant toSql(bool v) { return int(v); }
inline QVariant toSql(qint64 v) { return v; }
inline QVariant toSql(const QUuid &v) { return uuidText(v); }
inline QVariant toSql(const QDateTime &v) { return v.toMSecsSinceEpoch(); }
inline QVariant toSql(const QByteArray &v) { return v; }
inline QVariant toSql(const QList<QByteArray> &v)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << v;
    return out;
}
template <typename E>
    requires std::is_enum_v<E>
QVariant toSql(E v) { return toRawValue(v); }
template <typename T>
QVariant toSql(const std::optional<T> &v) { return v ? toSql(*v) : QVariant(); }

inline void fromSql(const QVariant &v, QString &out) { out = v.toString(); }
inline void fromSql(const QVariant &v, bool &out) { out = v.toLongLong() != 0; }
inline void fromSql(const QVariant &v, qint64 &out) { out = v.toLongLong(); }
inline void fromSql(const QVariant &v, QUuid &out) { out = QUuid(v.toString()); }
// The system zone is looked up once: a plain local-time conversion asks the C
// library, which checks the zone file on disk at every call, and a list fetch
// converts one time per row.
inline void fromSql(const QVariant &v, QDateTime &out)
{
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    out = QDateTime::fromMSecsSinceEpoch(v.toLongLong(), zone);
}
inline void fromSql(const QVariant &v, QByteArray &out) { out = v.toByteArray(); }
inline void fromSql(const QVariant &v, QList<QByteArray> &out)
{
    QDataStream stream(v.toByteArray());
    stream.setVersion(QDataStream::Qt_6_0);
    out.clear();
    stream >> out;
    if (stream.status() != QDataStream::Ok)
        out.clear();
}
template <typename E>
    requires std::is_enum_v<E>
void fromSql(const QVariant &v, E &out) { out = fromRawValue<E>(v.toString()).value_or(E{}); }
// An optional enum whose stored text names no case reads as absent.
template <typename E>
    requires std::is_enum_v<E>
void fromSql(const QVariant &v, std::optional<E> &out)
{
    out = v.isNull() ? std::nullopt : fromRawValue<E>(v.toString());
}
template <typename T>
void fromSql(const QVariant &v, std::optional<T> &out)
{
    if (v.isNull()) {
        out.reset();
        return;
    }
    T value{};
    fromSql(v, value);
    out = std::move(value);
}

} // namespace StoreCodec

template <typename R>
struct StoreColumn {
    QString name;
    QString definition; // type and constraints
    std::function<QVariant(const R &)> get;
    std::function<void(R &, const QVariant &)> set;
    // Large blobs: not read by list fetches, and written only when the record says
    // it holds them.
    bool lazy = false;
};

template <typename R>
struct StoreTable {
    QString name;
    std::vector<StoreColumn<R>> columns; // the first is the primary key "id"
    QStringList indexes;                 // CREATE INDEX statements

    QString createSql() const;
    QString insertSql() const;
    QString updateSql(bool withLazy) const;
    QString selectColumns(bool withLazy) const;
};

template <typename R, typename T>
StoreColumn<R> storeColumn(const char *name, const char *definition, T R::*member, bool lazy = false)
{
    return StoreColumn<R>{
        QString::fromLatin1(name), QString::fromLatin1(definition),
        [member](const R &r) { return StoreCodec::toSql(r.*member); },
        [member](R &r, const QVariant &v) { StoreCodec::fromSql(v, r.*member); },
        lazy};
}

template <typename R>
QString StoreTable<R>::createSql() const
{
    QStringList defs;
    for (const auto &c : columns)
        defs << QStringLiteral("\"%1\" %2").arg(c.name, c.definition);
    return QStringLiteral("CREATE TABLE \"%1\" (%2)").arg(name, defs.join(QStringLiteral(", ")));
}

// The placeholder of a column's value: a text column turns the UTF-8 bytes it
// is bound to back into text, so it compares and sorts as text.
inline QString textMark(const QString &definition)
{
    return definition.startsWith(QLatin1String("TEXT")) ? QStringLiteral("CAST(? AS TEXT)") : QStringLiteral("?");
}

template <typename R>
QString StoreTable<R>::insertSql() const
{
    QStringList names, marks;
    for (const auto &c : columns) {
        names << QLatin1Char('"') + c.name + QLatin1Char('"');
        marks << textMark(c.definition);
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
        sets << QStringLiteral("\"%1\" = %2").arg(columns[i].name, textMark(columns[i].definition));
    }
    return QStringLiteral("UPDATE \"%1\" SET %2 WHERE \"id\" = %3")
        .arg(name, sets.join(QStringLiteral(", ")), textMark(columns[0].definition));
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

template <typename R>
const StoreTable<R> &tableFor();
template <> inline const StoreTable<Note> &tableFor<Note>() { return notes(); }
template <> inline const StoreTable<NoteAttachment> &tableFor<NoteAttachment>() { return attachments(); }
template <> inline const StoreTable<Comment> &tableFor<Comment>() { return comments(); }
template <> inline const StoreTable<Category> &tableFor<Category>() { return categories(); }
template <> inline const StoreTable<SystemSetting> &tableFor<SystemSetting>() { return settings(); }
template <> inline const StoreTable<AIPrompt> &tableFor<AIPrompt>() { return prompts(); }
template <> inline const StoreTable<AIServiceInstance> &tableFor<AIServiceInstance>() { return services(); }
template <> inline const StoreTable<DictionaryEntry> &tableFor<DictionaryEntry>() { return dictionaryEntries(); }
template <> inline const StoreTable<AIMessage> &tableFor<AIMessage>() { return messages(); }

// Every CREATE statement in schema order.
QStringList schema();
QStringList tableNames();
// The columns of each table, by table name.
QHash<QString, QStringList> columnNames();
} // namespace StoreTables
