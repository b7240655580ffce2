#pragma once

#include "model/SecretStore.h"
#include "model/Store.h"

#include <QTemporaryDir>

#include <memory>

// The one store fixture of the tests: a store file of the test's own in a
// temporary folder (API keys kept in memory), and ways to break it from outside
// as a full disk or a damaged file would. Folders add their own helpers by
// deriving from it.
class StoreFixture
{
public:
    StoreFixture();
    virtual ~StoreFixture() = default;

    bool isValid() const { return m_store != nullptr; }
    Store &store() { return *m_store; }
    QString path() const { return m_dir.filePath(QStringLiteral("default.store")); }
    QString dirPath() const { return m_dir.path(); }

    // Every insert, update and delete on the table fails from now on.
    [[nodiscard]] bool breakWrites(const QString &table);
    // Every read of the table fails from now on.
    [[nodiscard]] bool breakReads(const QString &table);

private:
    QTemporaryDir m_dir;
    MemorySecretStore m_secrets;
    std::unique_ptr<Store> m_store;
};
