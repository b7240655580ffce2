// The store's own connection: the statements it runs, and what it tells of
// commits, its own and those of other connections to the file.
#include "model/Store.h"

#include "model/ConsoleLine.h"
#include "model/SecretStore.h"
#include "model/StoreConnection.h"
#include "model/StoreTables.h"

#include <QHash>
#include <QMetaEnum>

#include <sqlite3.h>

#include <utility>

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

QString Store::damagedText()
{
    return QStringLiteral(
        "The store file is damaged. Nothing more is saved to it; quit Quillovane and restore the file from a backup");
}

void Store::speakThrough(std::unique_ptr<StoreConnection> connection)
{
    m_sql = std::move(connection);
    m_sql->onDamage([this](const QString &text) {
        if (m_damaged)
            return;
        m_damaged = true;
        printConsoleLine(damagedText() + QStringLiteral(": ") + text);
        emit damaged(damagedText());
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

void Store::announce(const QList<RecordKind> &kinds, const QObject *writer, bool elsewhere)
{
    for (RecordKind kind : kinds) {
        emit changed(kind);
        emit changedBy(kind, writer, elsewhere);
    }
}
