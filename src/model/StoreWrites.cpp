// Writing: each write runs the changes its transaction recorded as one SQLite
// transaction, hands the API keys that change to the secret store, and
// announces the kinds of record it touched once it has committed.
#include "model/Store.h"

#include "model/StoreConnection.h"
#include "model/StoreTables.h"

#include <sqlite3.h>

StoreResult<void> Store::write(const std::function<void(StoreTransaction &)> &work, const QObject *writer)
{
    if (m_insideWork)
        return std::unexpected(StoreError{QStringLiteral("A store write cannot start inside another one")});
    // Nothing is written into a file whose pages are still being checked.
    pageCheck();
    if (m_damaged)
        return std::unexpected(StoreError{damagedText()});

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
        return std::unexpected(StoreError{damagedText()});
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
