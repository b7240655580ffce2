#include "StoreFixture.h"

StoreFixture::StoreFixture()
{
    auto opened = Store::open(path(), &m_secrets);
    if (opened)
        m_store = std::move(*opened);
}

bool StoreFixture::breakWrites(const QString &table)
{
    QStringList statements;
    for (const char *op : {"INSERT", "UPDATE", "DELETE"}) {
        statements << QStringLiteral("CREATE TRIGGER \"fail%1%2\" BEFORE %2 ON \"%1\" "
                                     "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
                          .arg(table, QLatin1String(op));
    }
    return runOutside(statements);
}

bool StoreFixture::breakReads(const QString &table)
{
    return runOutside({QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1Gone\"").arg(table)});
}

bool StoreFixture::runOutside(const QStringList &statements)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("saboteur"));
        db.setDatabaseName(path());
        ok = db.open();
        QSqlQuery q(db);
        for (const QString &sql : statements)
            ok = ok && q.exec(sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("saboteur"));
    return ok;
}
