#include "model/Store.h"

#include "model/ConsoleLine.h"
#include "model/NoteBlobReader.h"
#include "model/SecretStore.h"
#include "model/StoreConnection.h"
#include "model/StoreTables.h"

#include <QMetaEnum>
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

const QString damagedText = QStringLiteral(
    "The store file is damaged. Nothing more is saved to it; quit Quillovane and restore the file from a backup");

} // namespace

Store::Store(QString path, QString connectionName, SecretStore *secrets)
    : m_path(std::move(path))
    , m_connectionName(std::move(connectionName))
    , m_secrets(secrets)
{
    if (!m_secrets) {
        m_ownSecrets = std::make_unique<MemorySecretStore>();
        m_secrets = m_ownSecrets.get();
    }
}

void Store::speakThrough(std::unique_ptr<StoreConnection> connection)
{
    m_sql = std::move(connection);
    m_sql->onDamage([this](const QString &text) {
        if (m_damaged)
            return;
        m_damaged = true;
        printConsoleLine(damagedText + QStringLiteral(": ") + text);
        emit damaged(damagedText);
    });
}

sqlite3 *Store::handle() const
{
    return m_sql->handle();
}

void Store::observeCommits(CommitObserver observer)
{
    m_commitObserver = std::move(observer);
    m_kindsInTransaction.clear();
    sqlite3 *connection = handle();
    if (!m_commitObserver) {
        sqlite3_update_hook(connection, nullptr, nullptr);
        sqlite3_commit_hook(connection, nullptr, nullptr);
        sqlite3_rollback_hook(connection, nullptr, nullptr);
        return;
    }
    static const QHash<QString, RecordKind> kindOfTable = {
        {StoreTables::notes().name, RecordKind::note},
        {StoreTables::attachments().name, RecordKind::attachment},
        {StoreTables::comments().name, RecordKind::comment},
        {StoreTables::categories().name, RecordKind::category},
        {StoreTables::settings().name, RecordKind::setting},
        {StoreTables::prompts().name, RecordKind::prompt},
        {StoreTables::services().name, RecordKind::service},
        {StoreTables::dictionaryEntries().name, RecordKind::dictionaryEntry},
        {StoreTables::messages().name, RecordKind::message},
    };
    sqlite3_update_hook(
        connection,
        [](void *store, int, const char *, const char *table, sqlite3_int64) {
            const auto kind = kindOfTable.constFind(QString::fromUtf8(table));
            if (kind != kindOfTable.cend())
                static_cast<Store *>(store)->m_kindsInTransaction.insert(*kind);
        },
        this);
    sqlite3_commit_hook(
        connection,
        [](void *store) -> int {
            auto *self = static_cast<Store *>(store);
            self->m_commitObserver(std::exchange(self->m_kindsInTransaction, {}));
            return 0; // let the commit go ahead
        },
        this);
    sqlite3_rollback_hook(
        connection, [](void *store) { static_cast<Store *>(store)->m_kindsInTransaction.clear(); }, this);
}

StoreResult<void> Store::select(const QString &sql, const QVariantList &binds, const QString &what,
                                const std::function<void(sqlite3_stmt *)> &row) const
{
    return m_sql->select(sql, binds, what, row);
}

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

void Store::lookOutside()
{
    qint64 version = m_dataVersion;
    auto read = select(QStringLiteral("PRAGMA data_version"), {}, QStringLiteral("Cannot read the data version"),
                       [&](sqlite3_stmt *s) { version = sqlite3_column_int64(s, 0); });
    if (!read || version == m_dataVersion)
        return;
    const bool first = m_dataVersion < 0;
    m_dataVersion = version;
    if (first)
        return;
    // Which records another connection changed is not told: every kind is.
    const QMetaEnum kinds = QMetaEnum::fromType<RecordKind>();
    QList<RecordKind> all;
    for (int i = 0; i < kinds.keyCount(); ++i)
        all.append(RecordKind(kinds.value(i)));
    announce(all, nullptr, true);
}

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

StoreResult<void> Store::write(const std::function<void(StoreTransaction &)> &work, const QObject *writer)
{
    if (m_insideWork)
        return std::unexpected(StoreError{QStringLiteral("A store write cannot start inside another one")});
    // Nothing is written into a file whose pages are still being checked.
    pageCheck();
    if (m_damaged)
        return std::unexpected(StoreError{damagedText});

    m_insideWork = true;
    StoreTransaction tx(*this);
    work(tx);
    m_insideWork = false;
    if (tx.m_error)
        return std::unexpected(*tx.m_error);

    // The keys that change, known to this store at once; the secret store hears
    // of them once the records are in. Only keys that change are written, and a
    // key that was never read (or is still being read) is never removed.
    QList<SecretWrite> secretWrites;
    const auto forgetSecretWrites = [&] {
        for (const SecretWrite &change : std::as_const(secretWrites)) {
            if (change.known)
                m_knownSecrets.insert(change.key, *change.known);
            else
                m_knownSecrets.remove(change.key);
        }
    };
    for (const auto &change : tx.m_secretChanges) {
        const auto knownNow = m_knownSecrets.constFind(change.key);
        const std::optional<QString> known = knownNow == m_knownSecrets.cend() ? std::nullopt : *knownNow;
        if (change.value) {
            if (known && *known == *change.value)
                continue;
        } else if (!known ? !change.recordRemoved : known->isEmpty()) {
            continue;
        }
        secretWrites.append({change.key, change.value, known, 0});
        m_knownSecrets.insert(change.key, change.value.value_or(QString()));
    }
    // The services as they were, put back should the secret store refuse a key.
    QList<AIServiceInstance> rowsBefore;
    if (!secretWrites.isEmpty()) {
        auto stored = fetchRecords(StoreTables::services(), QString(), {}, true,
                                   QStringLiteral("Cannot fetch AI services"));
        if (!stored) {
            forgetSecretWrites();
            return std::unexpected(stored.error());
        }
        QSet<QString> changedKeys;
        for (const auto &change : tx.m_secretChanges)
            changedKeys.insert(change.key);
        for (const AIServiceInstance &row : std::as_const(*stored)) {
            if (changedKeys.contains(secretKey(row.id)))
                rowsBefore.append(row);
        }
    }

    if (auto began = begin(); !began) {
        forgetSecretWrites();
        return began;
    }
    QList<RecordKind> kinds;
    if (auto ran = run(tx, kinds); !ran) {
        rollback();
        forgetSecretWrites();
        return ran;
    }
    if (auto committed = commit(); !committed) {
        forgetSecretWrites();
        return committed;
    }
    if (!secretWrites.isEmpty()) {
        for (SecretWrite &change : secretWrites) {
            change.serial = ++m_secretSerial;
            m_lastSecretWrite.insert(change.key, change.serial);
        }
        ++m_secretWritesInFlight;
        // A secret store that answers inside the call refuses inside it too:
        // that refusal is this write's own result.
        m_secretRefusalInCall.emplace();
        writeSecrets(secretWrites, 0, rowsBefore);
        const std::optional<StoreError> refused = *std::exchange(m_secretRefusalInCall, std::nullopt);
        if (refused) {
            announce(kinds, writer);
            return std::unexpected(*refused);
        }
    }
    announce(kinds, writer);
    return {};
}

StoreResult<void> Store::writeInSteps(const WriteStep &step, const QObject *writer)
{
    if (m_insideWork)
        return std::unexpected(StoreError{QStringLiteral("A store write cannot start inside another one")});
    // Nothing is written into a file whose pages are still being checked.
    pageCheck();
    if (m_damaged)
        return std::unexpected(StoreError{damagedText});
    if (auto began = begin(); !began)
        return began;
    QList<RecordKind> kinds;
    for (bool more = true; more;) {
        StoreTransaction tx(*this);
        m_insideWork = true;
        const std::expected<bool, StoreError> stepped = step(tx);
        m_insideWork = false;
        std::optional<StoreError> error;
        if (!stepped)
            error = stepped.error();
        else if (tx.m_error)
            error = tx.m_error;
        else if (!tx.m_secretChanges.isEmpty())
            error = StoreError{QStringLiteral("API keys cannot be saved in steps")};
        else if (auto ran = run(tx, kinds); !ran)
            error = ran.error();
        if (error) {
            rollback();
            return std::unexpected(*error);
        }
        more = *stepped;
    }
    if (auto committed = commit(); !committed)
        return committed;
    announce(kinds, writer);
    return {};
}

StoreResult<void> Store::begin()
{
    return m_sql->execute(QStringLiteral("BEGIN"), QStringLiteral("Cannot start a transaction"));
}

StoreResult<void> Store::commit()
{
    auto committed = m_sql->execute(QStringLiteral("COMMIT"), QStringLiteral("Cannot save"));
    if (!committed)
        rollback();
    return committed;
}

void Store::rollback()
{
    // Fails only when there is nothing left to roll back.
    m_sql->execute(QStringLiteral("ROLLBACK"), QStringLiteral("Cannot roll back"));
}

StoreResult<void> Store::run(const StoreTransaction &tx, QList<RecordKind> &kinds)
{
    sqlite3 *connection = handle();
    // A bulk write repeats one statement: its text is shared, so the same data
    // pointer spares hashing the SQL for every row.
    const QChar *lastSql = nullptr;
    sqlite3_stmt *query = nullptr;
    for (const StoreTransaction::Statement &statement : tx.m_statements) {
        if (statement.sql.constData() != lastSql) {
            auto prepared = m_sql->prepared(statement.sql, statement.what);
            if (!prepared)
                return std::unexpected(prepared.error());
            query = *prepared;
            lastSql = statement.sql.constData();
        }
        int rc = statement.bind(query);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(query);
        while (rc == SQLITE_ROW && statement.row) {
            statement.row(query);
            rc = sqlite3_step(query);
        }
        std::optional<StoreError> error;
        if (rc != SQLITE_DONE)
            error = m_sql->failure(statement.what);
        else if (statement.mustChangeRow && sqlite3_changes(connection) == 0)
            error = StoreError{statement.what + QStringLiteral(": the record is no longer in the store")};
        // Bound blobs are copies: let them go now rather than at the next use.
        sqlite3_reset(query);
        sqlite3_clear_bindings(query);
        if (error)
            return std::unexpected(*error);
        for (RecordKind kind : statement.kinds) {
            if (!kinds.contains(kind))
                kinds.append(kind);
        }
    }
    return {};
}

void Store::announce(const QList<RecordKind> &kinds, const QObject *writer, bool elsewhere)
{
    for (RecordKind kind : kinds) {
        emit changed(kind);
        emit changedBy(kind, writer, elsewhere);
    }
}

void StoreTransaction::exec(const QString &sql, Binder bind, const QString &what, bool mustChangeRow, Kinds kinds,
                            RowReader row)
{
    if (m_error)
        return;
    m_statements.append({sql, std::move(bind), what, mustChangeRow, std::move(kinds), std::move(row)});
}

// Texts per table made once: a bulk insert records one statement per row.
template <typename R>
struct TableTexts {
    QString insertSql, updateSql, updateSqlWithLazy, insertWhat, updateWhat;
    static const TableTexts &get()
    {
        static const TableTexts texts = [] {
            const auto &table = StoreTables::tableFor<R>();
            return TableTexts{table.insertSql(), table.updateSql(false), table.updateSql(true),
                              QStringLiteral("Cannot insert into %1").arg(table.name),
                              QStringLiteral("Cannot update %1").arg(table.name)};
        }();
        return texts;
    }
};

template <typename R>
void StoreTransaction::insertRow(const R &record, Kinds kinds, std::function<void(R &)> adjust)
{
    const auto &texts = TableTexts<R>::get();
    exec(
        texts.insertSql,
        [record, adjust = std::move(adjust)](sqlite3_stmt *s) {
            const auto bindAll = [s](const R &r) {
                const auto &columns = StoreTables::tableFor<R>().columns;
                int rc = SQLITE_OK;
                for (size_t i = 0; i < columns.size() && rc == SQLITE_OK; ++i)
                    rc = columns[i].bind(s, int(i) + 1, r);
                return rc;
            };
            if (!adjust)
                return bindAll(record);
            R adjusted = record;
            adjust(adjusted);
            return bindAll(adjusted);
        },
        texts.insertWhat, false, std::move(kinds));
}

template <typename R>
void StoreTransaction::updateRow(const R &record, Store::RecordKind kind, bool withLazy)
{
    const auto &texts = TableTexts<R>::get();
    exec(withLazy ? texts.updateSqlWithLazy : texts.updateSql,
         [record, withLazy](sqlite3_stmt *s) {
             const auto &columns = StoreTables::tableFor<R>().columns;
             int rc = SQLITE_OK;
             int index = 1;
             for (size_t i = 1; i < columns.size() && rc == SQLITE_OK; ++i) {
                 if (!columns[i].lazy || withLazy)
                     rc = columns[i].bind(s, index++, record);
             }
             return rc == SQLITE_OK ? columns[0].bind(s, index, record) : rc;
         },
         texts.updateWhat, true, {kind});
}

void StoreTransaction::removeRow(const QString &table, const QString &id, Store::RecordKind kind)
{
    exec(QStringLiteral("DELETE FROM \"%1\" WHERE \"id\" = ?").arg(table),
         [id](sqlite3_stmt *s) { return StoreCodec::bindSql(s, 1, id); },
         QStringLiteral("Cannot delete from %1").arg(table), false, {kind});
}

void StoreTransaction::insert(const Note &note)
{
    insertRow(note, {Store::RecordKind::note});
    insertPartsOf(note);
}

void StoreTransaction::insertPartsOf(const Note &note)
{
    for (NoteAttachment attachment : note.attachments) {
        attachment.noteId = note.id;
        insert(attachment);
    }
    for (Comment comment : note.comments) {
        comment.noteId = note.id;
        insert(comment);
    }
}

void StoreTransaction::insertInStoredCategory(const Note &note, std::function<void(bool)> categoryKept)
{
    if (!note.categoryId) {
        insert(note);
        return;
    }
    // Read and written in one transaction: the category cannot go between.
    auto kept = std::make_shared<bool>(false);
    exec(
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM \"%1\" WHERE \"id\" = ?)").arg(StoreTables::categories().name),
        [id = uuidText(*note.categoryId)](sqlite3_stmt *s) { return StoreCodec::bindSql(s, 1, id); },
        QStringLiteral("Cannot read %1").arg(StoreTables::categories().name), false, {},
        [kept, categoryKept = std::move(categoryKept)](sqlite3_stmt *s) {
            *kept = sqlite3_column_int(s, 0) != 0;
            if (categoryKept)
                categoryKept(*kept);
        });
    Note withoutAttachments = note;
    withoutAttachments.attachments.clear();
    withoutAttachments.comments.clear();
    insertRow<Note>(withoutAttachments, {Store::RecordKind::note}, [kept](Note &n) {
        if (!*kept)
            n.categoryId.reset();
    });
    insertPartsOf(note);
}

void StoreTransaction::update(const Note &note)
{
    updateRow(note, Store::RecordKind::note, note.blobsLoaded);
}

void StoreTransaction::updateLinkPreview(const NoteLinkPreview &preview, std::function<void()> written)
{
    static const QString sql = QStringLiteral("UPDATE \"%1\" SET \"linkURL\" = ?, \"linkTitle\" = ?, "
                                              "\"linkDescription\" = ?, \"linkImageURL\" = ?, \"linkImageData\" = ? "
                                              "WHERE \"id\" = ? RETURNING \"id\"")
                                   .arg(StoreTables::notes().name);
    exec(
        sql,
        [preview](sqlite3_stmt *s) {
            int rc = StoreCodec::bindSql(s, 1, preview.url);
            if (rc == SQLITE_OK)
                rc = StoreCodec::bindSql(s, 2, preview.title);
            if (rc == SQLITE_OK)
                rc = StoreCodec::bindSql(s, 3, preview.description);
            if (rc == SQLITE_OK)
                rc = StoreCodec::bindSql(s, 4, preview.imageURL);
            if (rc == SQLITE_OK)
                rc = StoreCodec::bindSql(s, 5, preview.imageData);
            return rc == SQLITE_OK ? StoreCodec::bindSql(s, 6, uuidText(preview.noteId)) : rc;
        },
        QStringLiteral("Cannot update %1").arg(StoreTables::notes().name), false, {Store::RecordKind::note},
        // RETURNING gives a row only for a note that is there.
        [written = std::move(written)](sqlite3_stmt *) {
            if (written)
                written();
        });
}

void StoreTransaction::removeNote(const QUuid &id)
{
    // The cascade takes the note's attachments and comments with it.
    removeRow(StoreTables::notes().name, uuidText(id), Store::RecordKind::note);
    if (!m_statements.isEmpty())
        m_statements.last().kinds << Store::RecordKind::attachment << Store::RecordKind::comment;
}

void StoreTransaction::insert(const NoteAttachment &a)
{
    insertRow(a, {Store::RecordKind::attachment});
}
void StoreTransaction::update(const NoteAttachment &a)
{
    updateRow(a, Store::RecordKind::attachment);
}
void StoreTransaction::removeAttachment(const QUuid &id)
{
    removeRow(StoreTables::attachments().name, uuidText(id), Store::RecordKind::attachment);
}

void StoreTransaction::insert(const Comment &c)
{
    insertRow(c, {Store::RecordKind::comment});
}
void StoreTransaction::update(const Comment &c)
{
    updateRow(c, Store::RecordKind::comment);
}
void StoreTransaction::removeComment(const QUuid &id)
{
    removeRow(StoreTables::comments().name, uuidText(id), Store::RecordKind::comment);
}

void StoreTransaction::insert(const Category &c)
{
    insertRow(c, {Store::RecordKind::category});
}
void StoreTransaction::update(const Category &c)
{
    updateRow(c, Store::RecordKind::category);
}
void StoreTransaction::removeCategory(const QUuid &id)
{
    // The notes stay, without a category.
    removeRow(StoreTables::categories().name, uuidText(id), Store::RecordKind::category);
    if (!m_statements.isEmpty())
        m_statements.last().kinds.append(Store::RecordKind::note);
}

void StoreTransaction::insert(const SystemSetting &s)
{
    insertRow(s, {Store::RecordKind::setting});
}
void StoreTransaction::update(const SystemSetting &s)
{
    updateRow(s, Store::RecordKind::setting);
}
void StoreTransaction::removeSetting(const QUuid &id)
{
    removeRow(StoreTables::settings().name, uuidText(id), Store::RecordKind::setting);
}

void StoreTransaction::insert(const AIPrompt &p)
{
    insertRow(p, {Store::RecordKind::prompt});
}
void StoreTransaction::update(const AIPrompt &p)
{
    updateRow(p, Store::RecordKind::prompt);
}
void StoreTransaction::removePrompt(const QUuid &id)
{
    removeRow(StoreTables::prompts().name, uuidText(id), Store::RecordKind::prompt);
}

// An empty key leaves nothing behind in the keyring.
static std::optional<QString> secretValue(const QString &apiKey)
{
    return apiKey.isEmpty() ? std::nullopt : std::optional<QString>(apiKey);
}

void StoreTransaction::insert(const AIServiceInstance &s)
{
    insertRow(s, {Store::RecordKind::service});
    if (!s.apiKeyUnread)
        m_secretChanges.append({Store::secretKey(s.id), secretValue(s.apiKey)});
}

void StoreTransaction::update(const AIServiceInstance &s)
{
    updateRow(s, Store::RecordKind::service);
    if (!s.apiKeyUnread)
        m_secretChanges.append({Store::secretKey(s.id), secretValue(s.apiKey)});
}

void StoreTransaction::removeService(const QUuid &id)
{
    removeRow(StoreTables::services().name, uuidText(id), Store::RecordKind::service);
    m_secretChanges.append({Store::secretKey(id), std::nullopt, true});
}

void StoreTransaction::insert(const DictionaryEntry &e)
{
    insertRow(e, {Store::RecordKind::dictionaryEntry});
}
void StoreTransaction::update(const DictionaryEntry &e)
{
    updateRow(e, Store::RecordKind::dictionaryEntry);
}
void StoreTransaction::removeDictionaryEntry(const QString &id)
{
    removeRow(StoreTables::dictionaryEntries().name, id, Store::RecordKind::dictionaryEntry);
}

void StoreTransaction::insert(const AIMessage &m)
{
    insertRow(m, {Store::RecordKind::message});
}
void StoreTransaction::update(const AIMessage &m)
{
    updateRow(m, Store::RecordKind::message);
}
void StoreTransaction::removeMessage(const QUuid &id)
{
    removeRow(StoreTables::messages().name, uuidText(id), Store::RecordKind::message);
}

void StoreTransaction::insert(const PendingSend &send)
{
    insertRow(send, {});
}

void StoreTransaction::removePendingSend(const QUuid &id)
{
    const QString table = StoreTables::pendingSends().name;
    exec(QStringLiteral("DELETE FROM \"%1\" WHERE \"id\" = ?").arg(table),
         [id = uuidText(id)](sqlite3_stmt *s) { return StoreCodec::bindSql(s, 1, id); },
         QStringLiteral("Cannot delete from %1").arg(table), false, {});
}
