#include "model/Store.h"

#include "model/SecretStore.h"
#include "model/StoreTables.h"

#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cstdio>

namespace {

QSqlDatabase database(const QString &connectionName)
{
    return QSqlDatabase::database(connectionName, false);
}

StoreError queryError(const QString &what, const QSqlError &error)
{
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.text();
    return StoreError{what + QStringLiteral(": ") + text};
}

// Runs a read query; the caller walks the rows.
StoreResult<QSqlQuery> select(const QString &connectionName, const QString &sql, const QVariantList &binds,
                              const QString &what)
{
    QSqlQuery query(database(connectionName));
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return std::unexpected(queryError(what, query.lastError()));
    for (const QVariant &v : binds)
        query.addBindValue(v);
    if (!query.exec())
        return std::unexpected(queryError(what, query.lastError()));
    return query;
}

template <typename R>
R readRecord(const StoreTable<R> &table, const QSqlQuery &query, bool withLazy)
{
    R record{StoreRowTag{}};
    int index = 0;
    for (const auto &column : table.columns) {
        if (column.lazy && !withLazy)
            continue;
        column.set(record, query.value(index++));
    }
    return record;
}

template <typename R>
StoreResult<QList<R>> fetchRecords(const QString &connectionName, const StoreTable<R> &table,
                                   const QString &tail, const QVariantList &binds, bool withLazy,
                                   const QString &what, qsizetype expectedRows = 0)
{
    const QString sql = QStringLiteral("SELECT %1 FROM \"%2\" %3")
                            .arg(table.selectColumns(withLazy), table.name, tail);
    auto query = select(connectionName, sql, binds, what);
    if (!query)
        return std::unexpected(query.error());
    QList<R> out;
    out.reserve(expectedRows);
    while (query->next())
        out.append(readRecord(table, *query, withLazy));
    return out;
}

int nextConnectionId()
{
    static int counter = 0;
    return ++counter;
}

} // namespace

QString Store::schemaVersionText(int version)
{
    return QStringLiteral("%1.%2.%3").arg(version / 10000).arg((version / 100) % 100).arg(version % 100);
}

QString Store::secretKey(const QUuid &serviceId)
{
    return QStringLiteral("ai-service/") + uuidText(serviceId);
}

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

Store::~Store()
{
    m_statements.clear();
    {
        QSqlDatabase db = database(m_connectionName);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

StoreResult<std::unique_ptr<Store>> Store::open(const QString &path, SecretStore *secrets)
{
    const QString connectionName = QStringLiteral("quillovane-store-%1").arg(nextConnectionId());
    std::unique_ptr<Store> store(new Store(path, connectionName, secrets));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        if (!db.open())
            return std::unexpected(queryError(QStringLiteral("Cannot open the store file"), db.lastError()));
    }
    if (auto prepared = store->prepareSchema(); !prepared)
        return std::unexpected(prepared.error());
    return store;
}

StoreResult<void> Store::prepareSchema()
{
    QSqlDatabase db = database(m_connectionName);
    QSqlQuery query(db);

    // Reading the header is the first thing that touches the file: a file that is
    // not a database fails here, before anything could be written to it.
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return std::unexpected(queryError(QStringLiteral("The store file cannot be read"), query.lastError()));
    const int version = query.value(0).toInt();
    query.finish();

    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
        return std::unexpected(queryError(QStringLiteral("The store file cannot be read"), query.lastError()));
    QSet<QString> tables;
    while (query.next())
        tables.insert(query.value(0).toString());
    query.finish();

    if (version > schemaVersion) {
        return std::unexpected(StoreError{
            QStringLiteral("The store was written by a newer version of Quillovane (schema %1; this version reads %2)")
                .arg(schemaVersionText(version), schemaVersionText())});
    }
    if (version == 0 && !tables.isEmpty()) {
        return std::unexpected(StoreError{QStringLiteral("The file is a database of another program, not a Quillovane store")});
    }
    if (version != 0 && version != schemaVersion) {
        return std::unexpected(StoreError{
            QStringLiteral("The store has an unknown schema version %1").arg(schemaVersionText(version))});
    }
    if (version == schemaVersion) {
        for (const QString &name : StoreTables::tableNames()) {
            if (!tables.contains(name))
                return std::unexpected(StoreError{QStringLiteral("The store is damaged: table %1 is missing").arg(name)});
        }
    }

    if (!query.exec(QStringLiteral("PRAGMA foreign_keys = ON")))
        return std::unexpected(queryError(QStringLiteral("Cannot enable foreign keys"), query.lastError()));
    // WAL is a speed-up, not a requirement: a read-only medium may refuse it.
    query.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    query.finish();
    query.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    query.finish();

    if (version == 0) {
        if (!db.transaction())
            return std::unexpected(queryError(QStringLiteral("Cannot create the store"), db.lastError()));
        QStringList statements = StoreTables::schema();
        statements << QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion);
        for (const QString &sql : statements) {
            if (!query.exec(sql)) {
                const StoreError error = queryError(QStringLiteral("Cannot create the store"), query.lastError());
                db.rollback();
                return std::unexpected(error);
            }
        }
        if (!db.commit()) {
            const StoreError error = queryError(QStringLiteral("Cannot create the store"), db.lastError());
            db.rollback();
            return std::unexpected(error);
        }
    }
    return {};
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
    QString tail;
    if (!where.isEmpty())
        tail = QStringLiteral("WHERE ") + where.join(QStringLiteral(" AND ")) + QLatin1Char(' ');
    tail += fetch.order == NoteFetch::Order::newestFirst ? QStringLiteral("ORDER BY \"timestamp\" DESC")
                                                         : QStringLiteral("ORDER BY \"timestamp\" ASC");

    // Records are large: growing the list while reading costs more than counting first.
    const QString whereOnly = where.isEmpty() ? QString() : QStringLiteral("WHERE ") + where.join(QStringLiteral(" AND "));
    auto count = select(m_connectionName, QStringLiteral("SELECT COUNT(*) FROM \"Note\" ") + whereOnly, binds,
                        QStringLiteral("Cannot fetch notes"));
    if (!count)
        return std::unexpected(count.error());
    const qsizetype expected = count->next() ? count->value(0).toLongLong() : 0;
    auto notes = fetchRecords(m_connectionName, StoreTables::notes(), tail, binds, false,
                              QStringLiteral("Cannot fetch notes"), expected);
    if (!notes)
        return notes;
    for (Note &note : *notes)
        note.blobsLoaded = false;
    if (!fetch.withRelations || notes->isEmpty())
        return notes;

    // Attachments and comments are few next to notes: one pass over each table,
    // matched by id, beats a query per note.
    QHash<QUuid, qsizetype> indexById;
    indexById.reserve(notes->size());
    for (qsizetype i = 0; i < notes->size(); ++i)
        indexById.insert(notes->at(i).id, i);

    auto attachments = fetchRecords(m_connectionName, StoreTables::attachments(),
                                    QStringLiteral("WHERE \"noteId\" IS NOT NULL ORDER BY \"createdAt\" ASC"), {},
                                    true, QStringLiteral("Cannot fetch attachments"));
    if (!attachments)
        return std::unexpected(attachments.error());
    for (NoteAttachment &a : *attachments) {
        const auto it = indexById.constFind(*a.noteId);
        if (it != indexById.cend())
            (*notes)[*it].attachments.append(std::move(a));
    }
    auto comments = fetchRecords(m_connectionName, StoreTables::comments(),
                                 QStringLiteral("WHERE \"noteId\" IS NOT NULL ORDER BY \"timestamp\" ASC"), {},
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
    auto notes = fetchRecords(m_connectionName, StoreTables::notes(), QStringLiteral("WHERE \"id\" = ?"),
                              {uuidText(id)}, true, QStringLiteral("Cannot fetch the note"));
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
    auto query = select(m_connectionName,
                        QStringLiteral("SELECT \"imageDataArray\", \"imagePreviewDataArray\", \"linkImageData\" "
                                       "FROM \"Note\" WHERE \"id\" = ?"),
                        {uuidText(id)}, QStringLiteral("Cannot read the note's images"));
    if (!query)
        return std::unexpected(query.error());
    NoteBlobs blobs;
    if (query->next()) {
        StoreCodec::fromSql(query->value(0), blobs.imageDataArray);
        StoreCodec::fromSql(query->value(1), blobs.imagePreviewDataArray);
        StoreCodec::fromSql(query->value(2), blobs.linkImageData);
    }
    return blobs;
}

StoreResult<qint64> Store::countNotes() const
{
    auto query = select(m_connectionName, QStringLiteral("SELECT COUNT(*) FROM \"Note\""), {},
                        QStringLiteral("Cannot count notes"));
    if (!query)
        return std::unexpected(query.error());
    return query->next() ? query->value(0).toLongLong() : 0;
}

StoreResult<QSet<QUuid>> Store::fetchNoteIdsWithInlineImages() const
{
    // An empty stored list is its four-byte count alone; length() of a blob
    // does not read its bytes.
    auto query = select(m_connectionName,
                        QStringLiteral("SELECT \"id\" FROM \"Note\" WHERE length(\"imageDataArray\") > 4 "
                                       "OR length(\"imagePreviewDataArray\") > 4"),
                        {}, QStringLiteral("Cannot fetch notes"));
    if (!query)
        return std::unexpected(query.error());
    QSet<QUuid> ids;
    while (query->next())
        ids.insert(QUuid::fromString(query->value(0).toString()));
    return ids;
}

StoreResult<QList<NoteAttachment>> Store::fetchAttachments(const QUuid &noteId) const
{
    return fetchRecords(m_connectionName, StoreTables::attachments(),
                        QStringLiteral("WHERE \"noteId\" = ? ORDER BY \"createdAt\" ASC"), {uuidText(noteId)}, true,
                        QStringLiteral("Cannot fetch attachments"));
}

StoreResult<QList<Comment>> Store::fetchComments(const QUuid &noteId) const
{
    return fetchRecords(m_connectionName, StoreTables::comments(),
                        QStringLiteral("WHERE \"noteId\" = ? ORDER BY \"timestamp\" ASC"), {uuidText(noteId)}, true,
                        QStringLiteral("Cannot fetch comments"));
}

StoreResult<QList<Category>> Store::fetchCategories() const
{
    return fetchRecords(m_connectionName, StoreTables::categories(), QStringLiteral("ORDER BY \"createdAt\" ASC"),
                        {}, true, QStringLiteral("Cannot fetch categories"));
}

StoreResult<QList<SystemSetting>> Store::fetchSettings() const
{
    return fetchRecords(m_connectionName, StoreTables::settings(), QStringLiteral("ORDER BY rowid ASC"), {}, true,
                        QStringLiteral("Cannot fetch settings"));
}

StoreResult<QList<AIPrompt>> Store::fetchPrompts() const
{
    return fetchRecords(m_connectionName, StoreTables::prompts(), QStringLiteral("ORDER BY \"createdAt\" DESC"), {},
                        true, QStringLiteral("Cannot fetch prompts"));
}

StoreResult<QList<AIServiceInstance>> Store::fetchServices() const
{
    auto services = fetchRecords(m_connectionName, StoreTables::services(),
                                 QStringLiteral("ORDER BY \"createdAt\" DESC"), {}, true,
                                 QStringLiteral("Cannot fetch AI services"));
    if (!services)
        return services;
    for (AIServiceInstance &service : *services) {
        auto key = m_secrets->readSecret(secretKey(service.id));
        if (key) {
            service.apiKey = *key;
        } else {
            std::fprintf(stdout, "Error reading the API key of an AI service: %s\n", qPrintable(key.error()));
            std::fflush(stdout);
        }
    }
    return services;
}

StoreResult<QList<DictionaryEntry>> Store::fetchDictionaryEntries() const
{
    return fetchRecords(m_connectionName, StoreTables::dictionaryEntries(),
                        QStringLiteral("ORDER BY \"dateCreated\" ASC"), {}, true,
                        QStringLiteral("Cannot fetch dictionary entries"));
}

StoreResult<QList<AIMessage>> Store::fetchMessages() const
{
    return fetchRecords(m_connectionName, StoreTables::messages(), QStringLiteral("ORDER BY \"timestamp\" ASC"), {},
                        true, QStringLiteral("Cannot fetch messages"));
}

StoreResult<void> Store::write(const std::function<void(StoreTransaction &)> &work)
{
    if (m_writing)
        return std::unexpected(StoreError{QStringLiteral("A store write cannot start inside another one")});
    QSqlDatabase db = database(m_connectionName);
    if (!db.transaction())
        return std::unexpected(queryError(QStringLiteral("Cannot start a transaction"), db.lastError()));

    m_writing = true;
    StoreTransaction tx(*this);
    work(tx);
    m_writing = false;

    if (tx.m_error) {
        db.rollback();
        return std::unexpected(*tx.m_error);
    }

    // Keys go to the secret store before the commit, so a failure there leaves the
    // record unchanged too; a failed commit puts the old keys back.
    QList<StoreTransaction::SecretChange> undo;
    auto restoreSecrets = [&] {
        for (auto it = undo.crbegin(); it != undo.crend(); ++it) {
            if (it->value)
                m_secrets->writeSecret(it->key, *it->value);
            else
                m_secrets->removeSecret(it->key);
        }
    };
    for (const auto &change : tx.m_secretChanges) {
        auto old = m_secrets->readSecret(change.key);
        auto done = change.value ? m_secrets->writeSecret(change.key, *change.value)
                                 : m_secrets->removeSecret(change.key);
        if (!old || !done) {
            restoreSecrets();
            db.rollback();
            return std::unexpected(StoreError{QStringLiteral("Cannot save the API key: ")
                                              + (!old ? old.error() : done.error())});
        }
        undo.append({change.key, old->isEmpty() ? std::nullopt : std::optional<QString>(*old)});
    }

    if (!db.commit()) {
        const StoreError error = queryError(QStringLiteral("Cannot save"), db.lastError());
        db.rollback();
        restoreSecrets();
        return std::unexpected(error);
    }
    QList<RecordKind> emitted;
    for (RecordKind kind : tx.m_kinds) {
        if (!emitted.contains(kind)) {
            emitted.append(kind);
            emit changed(kind);
        }
    }
    return {};
}

bool StoreTransaction::exec(const QString &sql, const QVariantList &binds, const QString &what, bool mustChangeRow)
{
    if (m_error)
        return false;
    // Bulk writes repeat a handful of statements: prepare each once per store.
    auto cached = m_store.m_statements.find(sql);
    if (cached == m_store.m_statements.end()) {
        QSqlQuery prepared(database(m_store.m_connectionName));
        if (!prepared.prepare(sql)) {
            m_error = queryError(what, prepared.lastError());
            return false;
        }
        cached = m_store.m_statements.insert(sql, prepared);
    }
    QSqlQuery &query = *cached;
    for (int i = 0; i < binds.size(); ++i)
        query.bindValue(i, binds.at(i));
    const bool ran = query.exec();
    const int changedRows = ran ? query.numRowsAffected() : 0;
    const QSqlError error = query.lastError();
    query.finish();
    if (!ran) {
        m_error = queryError(what, error);
        return false;
    }
    if (mustChangeRow && changedRows == 0) {
        m_error = StoreError{what + QStringLiteral(": the record is no longer in the store")};
        return false;
    }
    return true;
}

template <typename R>
void StoreTransaction::insertRow(const R &record, Store::RecordKind kind)
{
    const auto &table = StoreTables::tableFor<R>();
    QVariantList binds;
    for (const auto &column : table.columns)
        binds << column.get(record);
    if (exec(table.insertSql(), binds, QStringLiteral("Cannot insert into %1").arg(table.name)))
        m_kinds.append(kind);
}

template <typename R>
void StoreTransaction::updateRow(const R &record, Store::RecordKind kind, bool withLazy)
{
    const auto &table = StoreTables::tableFor<R>();
    QVariantList binds;
    for (size_t i = 1; i < table.columns.size(); ++i) {
        if (table.columns[i].lazy && !withLazy)
            continue;
        binds << table.columns[i].get(record);
    }
    binds << table.columns[0].get(record);
    if (exec(table.updateSql(withLazy), binds, QStringLiteral("Cannot update %1").arg(table.name), true))
        m_kinds.append(kind);
}

void StoreTransaction::removeRow(const QString &table, const QVariant &id, Store::RecordKind kind)
{
    if (exec(QStringLiteral("DELETE FROM \"%1\" WHERE \"id\" = ?").arg(table), {id},
             QStringLiteral("Cannot delete from %1").arg(table)))
        m_kinds.append(kind);
}

void StoreTransaction::insert(const Note &note)
{
    insertRow(note, Store::RecordKind::note);
    for (NoteAttachment attachment : note.attachments) {
        attachment.noteId = note.id;
        insert(attachment);
    }
    for (Comment comment : note.comments) {
        comment.noteId = note.id;
        insert(comment);
    }
}

void StoreTransaction::update(const Note &note) { updateRow(note, Store::RecordKind::note, note.blobsLoaded); }

void StoreTransaction::removeNote(const QUuid &id)
{
    // The cascade takes the note's attachments and comments with it.
    removeRow(StoreTables::notes().name, uuidText(id), Store::RecordKind::note);
    if (!m_error)
        m_kinds << Store::RecordKind::attachment << Store::RecordKind::comment;
}

void StoreTransaction::insert(const NoteAttachment &a) { insertRow(a, Store::RecordKind::attachment); }
void StoreTransaction::update(const NoteAttachment &a) { updateRow(a, Store::RecordKind::attachment); }
void StoreTransaction::removeAttachment(const QUuid &id)
{
    removeRow(StoreTables::attachments().name, uuidText(id), Store::RecordKind::attachment);
}

void StoreTransaction::insert(const Comment &c) { insertRow(c, Store::RecordKind::comment); }
void StoreTransaction::update(const Comment &c) { updateRow(c, Store::RecordKind::comment); }
void StoreTransaction::removeComment(const QUuid &id)
{
    removeRow(StoreTables::comments().name, uuidText(id), Store::RecordKind::comment);
}

void StoreTransaction::insert(const Category &c) { insertRow(c, Store::RecordKind::category); }
void StoreTransaction::update(const Category &c) { updateRow(c, Store::RecordKind::category); }
void StoreTransaction::removeCategory(const QUuid &id)
{
    // The notes stay, without a category.
    removeRow(StoreTables::categories().name, uuidText(id), Store::RecordKind::category);
    if (!m_error)
        m_kinds << Store::RecordKind::note;
}

void StoreTransaction::insert(const SystemSetting &s) { insertRow(s, Store::RecordKind::setting); }
void StoreTransaction::update(const SystemSetting &s) { updateRow(s, Store::RecordKind::setting); }
void StoreTransaction::removeSetting(const QUuid &id)
{
    removeRow(StoreTables::settings().name, uuidText(id), Store::RecordKind::setting);
}

void StoreTransaction::insert(const AIPrompt &p) { insertRow(p, Store::RecordKind::prompt); }
void StoreTransaction::update(const AIPrompt &p) { updateRow(p, Store::RecordKind::prompt); }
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
    insertRow(s, Store::RecordKind::service);
    m_secretChanges.append({Store::secretKey(s.id), secretValue(s.apiKey)});
}

void StoreTransaction::update(const AIServiceInstance &s)
{
    updateRow(s, Store::RecordKind::service);
    m_secretChanges.append({Store::secretKey(s.id), secretValue(s.apiKey)});
}

void StoreTransaction::removeService(const QUuid &id)
{
    removeRow(StoreTables::services().name, uuidText(id), Store::RecordKind::service);
    m_secretChanges.append({Store::secretKey(id), std::nullopt});
}

void StoreTransaction::insert(const DictionaryEntry &e) { insertRow(e, Store::RecordKind::dictionaryEntry); }
void StoreTransaction::update(const DictionaryEntry &e) { updateRow(e, Store::RecordKind::dictionaryEntry); }
void StoreTransaction::removeDictionaryEntry(const QString &id)
{
    removeRow(StoreTables::dictionaryEntries().name, id, Store::RecordKind::dictionaryEntry);
}

void StoreTransaction::insert(const AIMessage &m) { insertRow(m, Store::RecordKind::message); }
void StoreTransaction::update(const AIMessage &m) { updateRow(m, Store::RecordKind::message); }
void StoreTransaction::removeMessage(const QUuid &id)
{
    removeRow(StoreTables::messages().name, uuidText(id), Store::RecordKind::message);
}
