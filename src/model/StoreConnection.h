#pragma once

#include "model/StoreError.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QVariantList>

#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// One connection to a store file and the statements prepared on it: the one way
// the store's code speaks SQL, whether on the GUI thread's connection, a
// worker's or a reading thread's. Statements are prepared on first use and kept
// for the connection's life. Used on one thread at a time.
class StoreConnection
{
public:
    // readWriteExisting: never makes a file where there is none.
    enum class Access { readWrite, readOnly, readWriteExisting };

    // Opens the file (creating it when missing and writable) as SQLite's own
    // connection, as patient with another connection's write as any of the store's.
    static StoreResult<std::unique_ptr<StoreConnection>> open(const QString &path, Access access);
    // Speaks over a connection that someone else opened and closes.
    static std::unique_ptr<StoreConnection> over(sqlite3 *handle);
    ~StoreConnection();
    StoreConnection(const StoreConnection &) = delete;
    StoreConnection &operator=(const StoreConnection &) = delete;

    sqlite3 *handle() const { return m_handle; }

    // The statement for this SQL, prepared on first use; callers reset it when done.
    StoreResult<sqlite3_stmt *> prepared(const QString &sql, const QString &what);
    // Runs a query, handing each row to the function while the statement is on it.
    // Ids and texts bind as text, whole numbers as numbers.
    StoreResult<void> select(const QString &sql, const QVariantList &binds, const QString &what,
                             const std::function<void(sqlite3_stmt *)> &row);
    // Runs statements that answer no rows (transactions, pragmas), unprepared.
    StoreResult<void> execute(const QString &sql, const QString &what);

    // Makes `name(text, query)` callable from this connection's SQL: 1 when
    // `test` says the text holds the query, 0 when not, NULL when either is
    // NULL. Texts reach the test as reads of the store decode them. Defined
    // once for the connection's life; later calls with the name do nothing.
    using TextTest = bool (*)(QStringView text, QStringView query);
    StoreResult<void> defineTextTest(const QString &name, TextTest test);

    // What the connection's last failure was, under `what`.
    StoreError failure(const QString &what) const;
    // Whether that failure says the file is damaged (SQLite's corrupt or not-a-database).
    bool lastFailureIsDamage() const;
    // Called with SQLite's words whenever a failure turns out to be damage.
    void onDamage(std::function<void(const QString &)> seen) { m_damageSeen = std::move(seen); }

private:
    StoreConnection(sqlite3 *handle, bool owned);

    sqlite3 *m_handle;
    bool m_owned;
    QHash<QString, sqlite3_stmt *> m_prepared;
    QSet<QString> m_textTests;
    std::function<void(const QString &)> m_damageSeen;
};
