#include "StoreFaults.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace {
const char *const operations[] = {"INSERT", "UPDATE", "DELETE"};
} // namespace

bool runOnStoreFile(const QString &storePath, const QStringList &statements)
{
    const QString connection = QStringLiteral("store-faults");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(storePath);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString &statement : statements)
            ok = ok && q.exec(statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

bool breakWrites(const QString &storePath, const QString &table)
{
    QStringList statements;
    for (const char *op : operations) {
        statements << QStringLiteral("CREATE TRIGGER \"fail%1%2\" BEFORE %2 ON \"%1\" "
                                     "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
                          .arg(table, QLatin1String(op));
    }
    return runOnStoreFile(storePath, statements);
}

bool healWrites(const QString &storePath, const QString &table)
{
    QStringList statements;
    for (const char *op : operations)
        statements << QStringLiteral("DROP TRIGGER \"fail%1%2\"").arg(table, QLatin1String(op));
    return runOnStoreFile(storePath, statements);
}

bool breakReads(const QString &storePath, const QString &table)
{
    return runOnStoreFile(storePath, {QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1Gone\"").arg(table)});
}
