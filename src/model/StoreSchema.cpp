// Opening a store: the file's shape checked read-only before anything is
// written, the schema made for a new file, and the connections themselves.
#include "model/Store.h"

#include "model/BackgroundWork.h"
#include "model/SecretStore.h"
#include "model/StoreConnection.h"
#include "model/StoreTables.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPromise>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>
#include <QTimer>

#include <sqlite3.h>

#include <atomic>
#include <utility>

namespace {

QSqlDatabase database(const QString &connectionName)
{
    return QSqlDatabase::database(connectionName, false);
}

// SQLite's words for a file whose own bytes are wrong, whatever the extended code.
bool damageCode(int code)
{
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

StoreError queryError(const QString &what, const QSqlError &error)
{
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.text();
    bool known = false;
    const int code = error.nativeErrorCode().toInt(&known);
    return StoreError{what + QStringLiteral(": ") + text,
                      known && damageCode(code) ? StoreError::Cause::damaged : StoreError::Cause::failed};
}

int nextConnectionId()
{
    // Names stay unique when stores are opened on several threads at once.
    static std::atomic<int> counter = 0;
    return ++counter;
}

// Every page of the file read for damage, on a read-only connection of its own,
// so it may run on any thread. Once `stop` turns true it ends soon, with an
// error its store, closing, never applies.
StoreResult<void> checkPages(const QString &path, const std::atomic<bool> *stop = nullptr)
{
    const QString what = QStringLiteral("The store is damaged");
    sqlite3 *db = nullptr;
    StoreResult<void> verdict;
    const auto failure = [&] {
        const int code = sqlite3_extended_errcode(db);
        return StoreError{what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db)),
                          damageCode(code) ? StoreError::Cause::damaged : StoreError::Cause::failed};
    };
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        verdict = std::unexpected(failure());
        sqlite3_close(db);
        return verdict;
    }
    // As patient with another program's write as the store's own connection.
    sqlite3_busy_timeout(db, 5000);
    if (stop) {
        sqlite3_progress_handler(
            db, 1000, [](void *flag) { return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0; },
            const_cast<std::atomic<bool> *>(stop));
    }
    sqlite3_stmt *check = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr) != SQLITE_OK
        || sqlite3_step(check) != SQLITE_ROW) {
        verdict = std::unexpected(failure());
    } else {
        const QString found = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)));
        if (found != QLatin1String("ok"))
            verdict = std::unexpected(StoreError{what + QStringLiteral(": ") + found, StoreError::Cause::damaged});
    }
    sqlite3_finalize(check);
    sqlite3_close(db);
    return verdict;
}

} // namespace

QString Store::schemaVersionText(int version)
{
    return QStringLiteral("%1.%2.%3").arg(version / 10000).arg((version / 100) % 100).arg(version % 100);
}

Store::~Store()
{
    // A check still reading a large file would hold the end of the process.
    m_stopPageCheck->store(true);
    {
        // A fold running now ends before the connection closes, so that closing
        // can fold what is left and remove the log; one not yet started never starts.
        const std::lock_guard lock(m_logFold->running);
        m_logFold->closed = true;
    }
    // Its statements go before the connection may close.
    m_sql.reset();
    if (m_connectionName.isEmpty())
        return;
    {
        QSqlDatabase db = database(m_connectionName);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

StoreResult<std::unique_ptr<Store>> Store::open(const QString &path, SecretStore *secrets, PageCheck pageCheck)
{
    const QFileInfo info(path);
    const bool existed = info.exists() || info.isSymLink();
    if (existed) {
        if (auto fit = inspect(path, pageCheck == PageCheck::atOnce); !fit)
            return std::unexpected(fit.error());
    }
    const QString connectionName = QStringLiteral("quillovane-store-%1").arg(nextConnectionId());
    std::unique_ptr<Store> store(new Store(path, connectionName, secrets));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        if (!db.open())
            return std::unexpected(queryError(QStringLiteral("Cannot open the store file"), db.lastError()));
        const QVariant handle = db.driver()->handle();
        store->speakThrough(StoreConnection::over(*static_cast<sqlite3 *const *>(handle.constData())));
    }
    if (existed && (pageCheck == PageCheck::beside || pageCheck == PageCheck::held)) {
        // The last connection to close folds the log into the file: not into a
        // file that may turn out damaged.
        sqlite3_db_config(store->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        auto told = std::make_shared<QPromise<StoreResult<void>>>();
        store->m_pagesCheckedFuture = told->future();
        told->start();
        store->m_heldPageCheck = [path, told, stop = store->m_stopPageCheck] {
            return std::async(std::launch::async, [path, told, stop] {
                StoreResult<void> verdict = checkPages(path, stop.get());
                told->addResult(verdict);
                told->finish();
                return verdict;
            });
        };
        if (pageCheck == PageCheck::beside)
            store->startPageCheck();
    }
    if (auto prepared = store->prepareSchema(); !prepared)
        return std::unexpected(prepared.error());
    store->lookOutside();
    store->m_outside = new QTimer(store.get());
    store->m_outside->setInterval(250);
    connect(store->m_outside, &QTimer::timeout, store.get(), &Store::lookOutside);
    store->m_outside->start();
    return store;
}

int Store::logCommitted(void *store, sqlite3 *, const char *, int pages)
{
    // SQLite's own threshold for the fold.
    constexpr int foldAfterPages = 1000;
    if (pages >= foldAfterPages)
        static_cast<Store *>(store)->foldLogAside();
    return SQLITE_OK;
}

void Store::foldLogAside()
{
    // Not into a file whose page check has not passed yet; a later commit asks again.
    if (m_damaged || !m_pagesCheckedFuture.isFinished() || !m_pagesCheckedFuture.result()
        || m_logFold->pending.exchange(true))
        return;
    BackgroundWork::pool()->start([fold = m_logFold, path = m_path] {
        const std::lock_guard lock(fold->running);
        fold->pending = false;
        if (fold->closed)
            return;
        auto connection = StoreConnection::open(path, StoreConnection::Access::readWriteExisting);
        // A connection learns that the file keeps a log only once it has read the file.
        if (!connection
            || !(*connection)->execute(QStringLiteral("PRAGMA schema_version"), QStringLiteral("Cannot read the store")))
            return;
        // Passive, as SQLite's own: it takes what no reader still needs and waits for no one.
        sqlite3_wal_checkpoint_v2((*connection)->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    });
}

StoreResult<std::unique_ptr<Store>> Store::openWorker(const QString &path, const std::atomic<bool> *stop)
{
    auto connection = StoreConnection::open(path, StoreConnection::Access::readWrite);
    if (!connection)
        return std::unexpected(connection.error());
    if (auto keys = (*connection)
                        ->execute(QStringLiteral("PRAGMA foreign_keys = ON"),
                                  QStringLiteral("Cannot enable foreign keys"));
        !keys)
        return std::unexpected(keys.error());
    std::unique_ptr<Store> store(new Store(path, QString(), nullptr));
    store->speakThrough(std::move(*connection));
    if (stop) {
        // Asked every thousand virtual-machine steps, a few microseconds apart.
        sqlite3_progress_handler(
            store->handle(), 1000,
            [](void *flag) { return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0; },
            const_cast<std::atomic<bool> *>(stop));
    }
    return store;
}

namespace {

// What the file holds, read without changing it: its schema version and, per
// table, its columns.
struct StoreShape {
    int version = 0;
    QHash<QString, QSet<QString>> columns;
};

StoreResult<StoreShape> readShape(QSqlDatabase &db, bool withColumns)
{
    QSqlQuery query(db);
    // Reading the header is the first thing that touches the file: a file that is
    // not a database fails here.
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return std::unexpected(queryError(QStringLiteral("The store file cannot be read"), query.lastError()));
    StoreShape shape;
    shape.version = query.value(0).toInt();
    query.finish();
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
        return std::unexpected(queryError(QStringLiteral("The store file cannot be read"), query.lastError()));
    while (query.next())
        shape.columns.insert(query.value(0).toString(), {});
    query.finish();
    if (!withColumns)
        return shape;
    for (auto it = shape.columns.begin(); it != shape.columns.end(); ++it) {
        QString quoted = it.key();
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        if (!query.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(quoted)))
            return std::unexpected(queryError(QStringLiteral("The store file cannot be read"), query.lastError()));
        while (query.next())
            it->insert(query.value(1).toString());
        query.finish();
    }
    return shape;
}

// The same, in one read transaction: the version and the tables then come from
// one moment, even while another program is creating the store.
StoreResult<StoreShape> readShapeAtOnce(QSqlDatabase &db, bool withColumns)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("BEGIN")))
        return std::unexpected(queryError(QStringLiteral("The store file cannot be read"), query.lastError()));
    auto shape = readShape(db, withColumns);
    query.exec(QStringLiteral("ROLLBACK"));
    return shape;
}

StoreResult<void> judgeShape(const StoreShape &shape)
{
    if (shape.version > Store::schemaVersion) {
        return std::unexpected(StoreError{
            QStringLiteral("The store was written by a newer version of Quillovane (schema %1; this version reads %2)")
                .arg(Store::schemaVersionText(shape.version), Store::schemaVersionText()),
            StoreError::Cause::newer});
    }
    if (shape.version == 0 && !shape.columns.isEmpty())
        return std::unexpected(
            StoreError{QStringLiteral("The file is a database of another program, not a Quillovane store"),
                       StoreError::Cause::foreign});
    if (shape.version != 0 && shape.version != Store::schemaVersion) {
        return std::unexpected(StoreError{
            QStringLiteral("The store has an unknown schema version %1").arg(Store::schemaVersionText(shape.version))});
    }
    if (shape.version != Store::schemaVersion)
        return {};
    const QHash<QString, QStringList> expected = StoreTables::columnNames();
    const QStringList added = StoreTables::addedTableNames();
    for (const QString &table : StoreTables::tableNames()) {
        const auto found = shape.columns.constFind(table);
        if (found == shape.columns.cend() && added.contains(table))
            continue;
        if (found == shape.columns.cend())
            return std::unexpected(StoreError{QStringLiteral("The store is damaged: table %1 is missing").arg(table),
                                              StoreError::Cause::damaged});
        // Column names were read only when asked for; an empty set means not read.
        if (found->isEmpty())
            continue;
        for (const QString &column : expected.value(table)) {
            if (!found->contains(column)) {
                return std::unexpected(StoreError{
                    QStringLiteral("The store is damaged: column %1 of table %2 is missing").arg(column, table),
                    StoreError::Cause::damaged});
            }
        }
    }
    return {};
}

} // namespace

StoreResult<void> Store::inspect(const QString &path, bool withPages)
{
    // A read-only connection can neither write the file nor fold its log into it
    // when it closes, so whatever is refused here keeps every byte.
    const QString connectionName = QStringLiteral("quillovane-inspect-%1").arg(nextConnectionId());
    StoreResult<void> verdict;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            verdict = std::unexpected(queryError(QStringLiteral("Cannot open the store file"), db.lastError()));
        } else {
            auto shape = readShapeAtOnce(db, true);
            if (!shape)
                verdict = std::unexpected(shape.error());
            else
                verdict = judgeShape(*shape);
            // Damaged pages show here rather than as failures of later saves.
            if (verdict && shape->version == schemaVersion && withPages)
                verdict = checkPages(path);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return verdict;
}

void Store::startPageCheck() const
{
    if (m_heldPageCheck)
        m_pagesChecking = std::exchange(m_heldPageCheck, nullptr)();
}

StoreResult<void> Store::pageCheck() const
{
    startPageCheck();
    if (m_pagesChecking.valid()) {
        m_pageVerdict = m_pagesChecking.get();
        if (m_pageVerdict)
            sqlite3_db_config(handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
        else
            m_damaged = true;
    }
    return m_pageVerdict;
}

void Store::addMissingIndexes()
{
    QSqlQuery query(database(m_connectionName));
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'")))
        return;
    QSet<QString> present;
    while (query.next())
        present.insert(query.value(0).toString());
    query.finish();
    for (const QString &statement : StoreTables::schema()) {
        if (!statement.startsWith(QLatin1String("CREATE INDEX")))
            continue;
        const QString name = statement.section(QLatin1Char('"'), 1, 1);
        if (present.contains(name))
            continue;
        // Made once, by the first launch that finds it missing; the file is
        // written only once its pages are known sound. A store that cannot be
        // written works on without the index, only slower.
        if (!pageCheck())
            return;
        query.exec(statement);
        query.finish();
    }
}

void Store::addMissingTables()
{
    QSqlQuery query(database(m_connectionName));
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
        return;
    QSet<QString> present;
    while (query.next())
        present.insert(query.value(0).toString());
    query.finish();
    for (const QString &statement : StoreTables::addedTables()) {
        if (!statement.startsWith(QLatin1String("CREATE TABLE")))
            continue;
        if (present.contains(statement.section(QLatin1Char('"'), 1, 1)))
            continue;
        // As with the indexes: written only into a file whose pages are sound.
        // Without the table the store works on; what needs it reports its
        // failed saves.
        if (!pageCheck())
            return;
        query.exec(statement);
        query.finish();
    }
}

StoreResult<void> Store::prepareSchema()
{
    QSqlDatabase db = database(m_connectionName);
    QSqlQuery query(db);

    // The file was inspected already when it existed; this sees a file that
    // appeared since, and the version of a new one.
    auto shape = readShapeAtOnce(db, false);
    if (!shape)
        return std::unexpected(shape.error());
    if (auto fit = judgeShape(*shape); !fit)
        return fit;
    const int version = shape->version;

    if (!query.exec(QStringLiteral("PRAGMA foreign_keys = ON")))
        return std::unexpected(queryError(QStringLiteral("Cannot enable foreign keys"), query.lastError()));
    // WAL is a speed-up, not a requirement: a read-only medium may refuse it.
    query.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    query.finish();
    query.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    query.finish();
    // SQLite folds the log into the file inside the commit that passes its
    // threshold, syncing the file to disk on the thread that committed: here the
    // GUI thread, for tens of milliseconds on a busy disk. This hook replaces that
    // and has the fold done aside. Workers' connections keep SQLite's own.
    if (!m_connectionName.isEmpty())
        sqlite3_wal_hook(handle(), &Store::logCommitted, this);

    if (version == 0)
        return createSchema(db);
    addMissingTables();
    addMissingIndexes();
    return {};
}

StoreResult<void> Store::createSchema(QSqlDatabase &db)
{
    const QString what = QStringLiteral("Cannot create the store");
    QSqlQuery query(db);
    // Another program may be creating the same new file: the write lock is taken
    // before the version is read again, so only one of them creates the tables
    // and the other finds them made.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return std::unexpected(queryError(what, query.lastError()));
    query.finish();
    auto rollback = [&db](const StoreError &error) -> StoreResult<void> {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return std::unexpected(error);
    };
    auto shape = readShape(db, false);
    if (!shape)
        return rollback(shape.error());
    if (auto fit = judgeShape(*shape); !fit)
        return rollback(fit.error());
    if (shape->version == 0) {
        QStringList statements = StoreTables::schema();
        statements << QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion);
        for (const QString &sql : statements) {
            if (!query.exec(sql))
                return rollback(queryError(what, query.lastError()));
        }
        query.finish();
    }
    if (!query.exec(QStringLiteral("COMMIT")))
        return rollback(queryError(what, query.lastError()));
    return {};
}
