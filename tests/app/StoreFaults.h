#pragma once

#include <QString>

// Makes the store file refuse every insert, update and delete on one table from
// outside the store, as a full disk or a locked file would; healWrites undoes it.
bool breakWrites(const QString &storePath, const QString &table);
bool healWrites(const QString &storePath, const QString &table);
