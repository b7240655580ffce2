#pragma once

#include <QString>
#include <QStringList>

// Breaks a store file from outside the store, as a full disk, a locked file or a
// damaged table would: the store under test sees the failure on its own connection.
// Each returns whether the statements ran.
bool runOnStoreFile(const QString &storePath, const QStringList &statements);
// Every insert, update and delete on the table fails until healWrites.
bool breakWrites(const QString &storePath, const QString &table);
bool healWrites(const QString &storePath, const QString &table);
// Every read of the table fails.
bool breakReads(const QString &storePath, const QString &table);
