// Reading records: list fetches, whole notes, counts and the checks that read
// the file. Big blobs stay out of list fetches; only a whole note reads them.
#include "model/Store.h"

#include "model/NoteBlobReader.h"
#include "model/StoreConnection.h"
#include "model/StoreTables.h"

#include <QHash>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>

namespace {

// Read into a record already in its list: a note is some 400 bytes of members,
// and moving each of 100,000 through a temporary costs a tenth of a list fetch.
template <typename R>
void readRecord(R &record, const StoreTable<R> &table, sqlite3_stmt *statement, bool withLazy)
{
    int index = 0;
    for (const auto &column : table.columns) {
        if (column.lazy && !withLazy)
            continue;
        column.read(record, statement, index++);
    }
    if constexpr (requires { record.blobsLoaded; })
        record.blobsLoaded = withLazy;
}

} // namespace

template <typename R>
StoreResult<QList<R>> Store::fetchRecords(const StoreTable<R> &table, const QString &tail, const QVariantList &binds,
                                          bool withLazy, const QString &what, qsizetype expectedRows) const
{
    const QString sql = QStringLiteral("SELECT %1 FROM \"%2\" %3").arg(table.selectColumns(withLazy), table.name, tail);
    QList<R> out;
    out.reserve(expectedRows);
    auto done = select(sql, binds, what,
                       [&](sqlite3_stmt *s) { readRecord(out.emplaceBack(StoreRowTag{}), table, s, withLazy); });
    if (!done)
        return std::unexpected(done.error());
    return out;
}

// Writing and the secret store read the services' rows as they stand.
template StoreResult<QList<AIServiceInstance>> Store::fetchRecords(const StoreTable<AIServiceInstance> &,
                                                                   const QString &, const QVariantList &, bool,
                                                                   const QString &, qsizetype) const;

StoreResult<QList<Note>> Store::fetchNotes(const NoteFetch &fetch) const
{
    QStringList where;
    QVariantList binds;
    if (fetch.categoryId) {
        where << QStringLiteral("\"categoryId\" = ?");
        binds << uuidText(*fetch.categoryId);
    }
    if (fetch.from) {
        where << QStringLiteral("\"timestamp\" >= ?");
        binds << fetch.from->toMSecsSinceEpoch();
    }
    if (fetch.until) {
        where << QStringLiteral("\"timestamp\" < ?");
        binds << fetch.until->toMSecsSinceEpoch();
    }
    if (fetch.matching) {
        if (auto searched = searchTerms(*fetch.matching, where, binds); !searched)
            return std::unexpected(searched.error());
    }
    QString tail;
    if (!where.isEmpty())
        tail = QStringLiteral("WHERE ") + where.join(QStringLiteral(" AND ")) + QLatin1Char(' ');
    // Ties by row id: the order the timestamp index keeps them in, so that it
    // still serves the order, and the same for every fetch and search.
    tail += fetch.order == NoteFetch::Order::newestFirst ? QStringLiteral("ORDER BY \"timestamp\" DESC, rowid DESC")
                                                         : QStringLiteral("ORDER BY \"timestamp\" ASC, rowid ASC");
    const QVariantList whereBinds = binds;
    if (fetch.limit || fetch.offset > 0) {
        // SQLite's way to say "no limit" before an offset.
        tail += QStringLiteral(" LIMIT ? OFFSET ?");
        binds << fetch.limit.value_or(-1) << fetch.offset;
    }

    // Records are large: growing the list while reading costs more than counting
    // first, unless counting means searching twice.
    const QString whereOnly = where.isEmpty() ? QString()
                                              : QStringLiteral("WHERE ") + where.join(QStringLiteral(" AND "));
    qsizetype expected = fetch.limit.value_or(0);
    if (!fetch.limit && !fetch.matching) {
        auto count = select(QStringLiteral("SELECT COUNT(*) FROM \"Note\" ") + whereOnly, whereBinds,
                            QStringLiteral("Cannot fetch notes"),
                            [&](sqlite3_stmt *s) { expected = qsizetype(sqlite3_column_int64(s, 0)); });
        if (!count)
            return std::unexpected(count.error());
    }
    auto notes = fetchRecords(StoreTables::notes(), tail, binds, false, QStringLiteral("Cannot fetch notes"), expected);
    if (!notes)
        return notes;
    if (!fetch.withRelations || notes->isEmpty())
        return notes;

    // Attachments and comments are few next to notes: one pass over each table,
    // matched by id, beats a query per note.
    QHash<QUuid, qsizetype> indexById;
    indexById.reserve(notes->size());
    for (qsizetype i = 0; i < notes->size(); ++i)
        indexById.insert(notes->at(i).id, i);

    // A few notes of many: only the relations of notes in their span of time
    // are read (ties at its edge bring a few more, which find no note).
    QString relationsOf = QStringLiteral("\"noteId\" IS NOT NULL");
    QVariantList relationBinds;
    if (fetch.limit) {
        const auto [oldest, newest] = std::minmax_element(
            notes->cbegin(), notes->cend(), [](const Note &a, const Note &b) { return a.timestamp < b.timestamp; });
        relationsOf = QStringLiteral("\"noteId\" IN (SELECT \"id\" FROM \"Note\" WHERE \"timestamp\" BETWEEN ? AND ?)");
        relationBinds << oldest->timestamp.toMSecsSinceEpoch() << newest->timestamp.toMSecsSinceEpoch();
    }
    auto attachments = fetchRecords(StoreTables::attachments(),
                                    QStringLiteral("WHERE %1 ORDER BY \"createdAt\" ASC").arg(relationsOf),
                                    relationBinds, true, QStringLiteral("Cannot fetch attachments"));
    if (!attachments)
        return std::unexpected(attachments.error());
    for (NoteAttachment &a : *attachments) {
        const auto it = indexById.constFind(*a.noteId);
        if (it != indexById.cend())
            (*notes)[*it].attachments.append(std::move(a));
    }
    auto comments = fetchRecords(StoreTables::comments(),
                                 QStringLiteral("WHERE %1 ORDER BY \"timestamp\" ASC").arg(relationsOf), relationBinds,
                                 true, QStringLiteral("Cannot fetch comments"));
    if (!comments)
        return std::unexpected(comments.error());
    for (Comment &c : *comments) {
        const auto it = indexById.constFind(*c.noteId);
        if (it != indexById.cend())
            (*notes)[*it].comments.append(std::move(c));
    }
    return notes;
}

StoreResult<std::optional<Note>> Store::fetchNote(const QUuid &id) const
{
    auto notes = fetchRecords(StoreTables::notes(), QStringLiteral("WHERE \"id\" = ?"), {uuidText(id)}, true,
                              QStringLiteral("Cannot fetch the note"));
    if (!notes)
        return std::unexpected(notes.error());
    if (notes->isEmpty())
        return std::optional<Note>();
    Note note = notes->takeFirst();
    auto attachments = fetchAttachments(id);
    if (!attachments)
        return std::unexpected(attachments.error());
    auto comments = fetchComments(id);
    if (!comments)
        return std::unexpected(comments.error());
    note.attachments = *attachments;
    note.comments = *comments;
    return std::optional<Note>(std::move(note));
}

StoreResult<NoteBlobs> Store::fetchNoteBlobs(const QUuid &id) const
{
    return NoteBlobReader::read(*m_sql, id);
}

StoreResult<qint64> Store::countNotes() const
{
    qint64 count = 0;
    auto done = select(QStringLiteral("SELECT COUNT(*) FROM \"Note\""), {}, QStringLiteral("Cannot count notes"),
                       [&](sqlite3_stmt *s) { count = sqlite3_column_int64(s, 0); });
    if (!done)
        return std::unexpected(done.error());
    return count;
}

StoreResult<NoteCounts> Store::countNotesByKind() const
{
    // The category index alone answers the first; the second reads one column.
    NoteCounts counts;
    auto perCategory = select(QStringLiteral("SELECT \"categoryId\", COUNT(*) FROM \"Note\" GROUP BY \"categoryId\""),
                              {}, QStringLiteral("Cannot count notes"), [&](sqlite3_stmt *s) {
                                  const qsizetype n = qsizetype(sqlite3_column_int64(s, 1));
                                  counts.total += n;
                                  std::optional<QUuid> id;
                                  StoreCodec::readSql(s, 0, id);
                                  if (id)
                                      counts.perCategory.insert(*id, n);
                              });
    if (!perCategory)
        return std::unexpected(perCategory.error());
    auto events = select(QStringLiteral("SELECT COUNT(*) FROM \"Note\" WHERE \"type\" = ?"), {QStringLiteral("event")},
                         QStringLiteral("Cannot count notes"),
                         [&](sqlite3_stmt *s) { counts.events = qsizetype(sqlite3_column_int64(s, 0)); });
    if (!events)
        return std::unexpected(events.error());
    return counts;
}

StoreResult<QSet<QUuid>> Store::fetchNoteIdsWithInlineImages(const std::optional<QDateTime> &since) const
{
    // An empty stored list is its four-byte count alone; length() of a blob
    // does not read its bytes.
    QSet<QUuid> ids;
    QString sql = QStringLiteral("SELECT \"id\" FROM \"Note\" WHERE (length(\"imageDataArray\") > 4 "
                                 "OR length(\"imagePreviewDataArray\") > 4)");
    QVariantList binds;
    if (since) {
        sql += QStringLiteral(" AND \"timestamp\" >= ?");
        binds << since->toMSecsSinceEpoch();
    }
    auto done = select(sql, binds, QStringLiteral("Cannot fetch notes"), [&](sqlite3_stmt *s) {
        QUuid id;
        StoreCodec::readSql(s, 0, id);
        ids.insert(id);
    });
    if (!done)
        return std::unexpected(done.error());
    return ids;
}

StoreResult<QSet<QString>> Store::fetchAttachmentPaths() const
{
    QSet<QString> paths;
    auto done = select(
        QStringLiteral("SELECT \"originalRelativePath\", \"previewRelativePath\" FROM \"NoteAttachment\""), {},
        QStringLiteral("Cannot fetch attachments"), [&](sqlite3_stmt *s) {
            for (int column = 0; column < 2; ++column) {
                if (sqlite3_column_type(s, column) == SQLITE_NULL)
                    continue;
                QString path;
                StoreCodec::readSql(s, column, path);
                paths.insert(path);
            }
        });
    if (!done)
        return std::unexpected(done.error());
    return paths;
}

StoreResult<QString> Store::checkIntegrity() const
{
    QStringList findings;
    auto done = select(QStringLiteral("PRAGMA integrity_check"), {}, QStringLiteral("Cannot check the store"),
                       [&](sqlite3_stmt *s) {
                           QString line;
                           StoreCodec::readSql(s, 0, line);
                           findings.append(line);
                       });
    if (!done)
        return std::unexpected(done.error());
    return findings.join(QLatin1Char('\n'));
}

StoreResult<QList<NoteAttachment>> Store::fetchAttachments(const QUuid &noteId) const
{
    return fetchRecords(StoreTables::attachments(), QStringLiteral("WHERE \"noteId\" = ? ORDER BY \"createdAt\" ASC"),
                        {uuidText(noteId)}, true, QStringLiteral("Cannot fetch attachments"));
}

StoreResult<QList<Comment>> Store::fetchComments(const QUuid &noteId) const
{
    return fetchRecords(StoreTables::comments(), QStringLiteral("WHERE \"noteId\" = ? ORDER BY \"timestamp\" ASC"),
                        {uuidText(noteId)}, true, QStringLiteral("Cannot fetch comments"));
}

StoreResult<QList<Category>> Store::fetchCategories() const
{
    return fetchRecords(StoreTables::categories(), QStringLiteral("ORDER BY \"createdAt\" ASC"), {}, true,
                        QStringLiteral("Cannot fetch categories"));
}

StoreResult<QList<SystemSetting>> Store::fetchSettings() const
{
    return fetchRecords(StoreTables::settings(), QStringLiteral("ORDER BY rowid ASC"), {}, true,
                        QStringLiteral("Cannot fetch settings"));
}

StoreResult<QList<AIPrompt>> Store::fetchPrompts() const
{
    return fetchRecords(StoreTables::prompts(), QStringLiteral("ORDER BY \"createdAt\" DESC"), {}, true,
                        QStringLiteral("Cannot fetch prompts"));
}

StoreResult<QList<AIServiceInstance>> Store::fetchServices() const
{
    auto services = fetchRecords(StoreTables::services(), QStringLiteral("ORDER BY \"createdAt\" DESC"), {}, true,
                                 QStringLiteral("Cannot fetch AI services"));
    if (!services)
        return services;
    for (AIServiceInstance &service : *services) {
        bool pending = false;
        const std::optional<QString> key = knownSecret(secretKey(service.id), &pending);
        service.apiKey = key.value_or(QString());
        service.apiKeyUnread = !key;
        service.apiKeyPending = pending;
    }
    return services;
}

StoreResult<QList<DictionaryEntry>> Store::fetchDictionaryEntries() const
{
    return fetchRecords(StoreTables::dictionaryEntries(), QStringLiteral("ORDER BY \"dateCreated\" ASC, rowid ASC"), {},
                        true, QStringLiteral("Cannot fetch dictionary entries"));
}

StoreResult<QList<AIMessage>> Store::fetchMessages() const
{
    return fetchRecords(StoreTables::messages(), QStringLiteral("ORDER BY \"timestamp\" ASC"), {}, true,
                        QStringLiteral("Cannot fetch messages"));
}

StoreResult<QList<PendingSend>> Store::fetchPendingSends() const
{
    return fetchRecords(StoreTables::pendingSends(), QStringLiteral("ORDER BY \"sentAt\" ASC, rowid ASC"), {}, true,
                        QStringLiteral("Cannot fetch pending sends"));
}
