#pragma once

// What the launch tests share: a store of the real binary's layout, filled fast,
// and a look at it as SQLite sees it once every instance has ended.
#include "model/Store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace LaunchStores {

inline constexpr int bigStoreNotes = 100000;
inline const QByteArray storeLine = "SwiftData store: ";

inline QString storePath(const QString &home)
{
    return home + QStringLiteral("/data/Quillovane/default.store");
}

// Fills the store fast: the one note there is copied `copies` times, each copy
// with its own id, text and time, five minutes apart.
inline bool copyFirstNote(const QString &path, int copies)
{
    const QString connection = QStringLiteral("launch-fill");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        QSqlQuery q(db);
        QStringList columns;
        QStringList values;
        ok = db.open() && q.exec(QStringLiteral("PRAGMA table_info(\"Note\")"));
        while (ok && q.next()) {
            const QString column = q.value(1).toString();
            columns << QLatin1Char('"') + column + QLatin1Char('"');
            if (column == QLatin1String("id")) {
                values << QStringLiteral("substr(h, 1, 8) || '-' || substr(h, 9, 4) || '-' || substr(h, 13, 4) || '-'"
                                         " || substr(h, 17, 4) || '-' || substr(h, 21, 12)");
            } else if (column == QLatin1String("timestamp")) {
                values << QStringLiteral("\"timestamp\" + i * 300000");
            } else if (column == QLatin1String("content")) {
                values << QStringLiteral("'A note of a few words, number ' || i || '.'");
            } else {
                values << QLatin1Char('"') + column + QLatin1Char('"');
            }
        }
        ok = ok && !columns.isEmpty()
            && q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                     "INSERT INTO \"Note\" (%2) SELECT %3 FROM "
                                     "(SELECT i, hex(randomblob(16)) AS h FROM n), "
                                     "(SELECT * FROM \"Note\" LIMIT 1)")
                          .arg(copies)
                          .arg(columns.join(QLatin1Char(',')), values.join(QLatin1Char(','))));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// The store as SQLite sees it, after every instance has ended.
inline void checkStore(const QString &path, int notes, const QString &round)
{
    const QString connection = QStringLiteral("launch-check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        QVERIFY2(db.open(), qPrintable(round));
        QSqlQuery q(db);
        QVERIFY2(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next(), qPrintable(round));
        QVERIFY2(q.value(0).toString() == QLatin1String("ok"), qPrintable(round + q.value(0).toString()));
        QVERIFY2(q.exec(QStringLiteral("PRAGMA user_version")) && q.next(), qPrintable(round));
        QCOMPARE(q.value(0).toInt(), Store::schemaVersion);
        QVERIFY2(q.exec(QStringLiteral("SELECT count(*) FROM \"Note\"")) && q.next(), qPrintable(round));
        QCOMPARE(q.value(0).toInt(), notes);
        QVERIFY2(q.exec(QStringLiteral("SELECT count(*) FROM \"SystemSetting\"")) && q.next(), qPrintable(round));
        QVERIFY2(q.value(0).toInt() <= 1, qPrintable(round));
    }
    QSqlDatabase::removeDatabase(connection);
}

// A store of bigStoreNotes notes under `home`.
inline bool makeBigStore(const QString &home)
{
    if (!QDir().mkpath(QFileInfo(storePath(home)).path()))
        return false;
    {
        auto store = Store::open(storePath(home));
        if (!store.has_value())
            return false;
        const QDateTime start = QDateTime::currentDateTime().addDays(-400);
        if (!(*store)->insert(Note(QStringLiteral("A note of a few words, number 0."), start)))
            return false;
    }
    return copyFirstNote(storePath(home), bigStoreNotes - 1);
}

} // namespace LaunchStores
