#pragma once

#include "model/SecretStore.h"

#include <QEventLoop>
#include <QHash>
#include <QTimer>

// A secret store that fails or stalls on demand, as a locked keyring (its unlock
// prompt dismissed) or a slow keyring daemon would. A stall runs the event loop
// for a while, as a keyring job does, so whatever is queued runs inside the call.
// Header only: tests/support does not link the model library.
class FaultySecretStore : public MemorySecretStore
{
public:
    bool failReads = false;
    bool failWrites = false;
    int stallMs = 0;

    int readCount(const QString &key) const { return m_reads.value(key); }
    int writeCount() const { return m_writes; }

    std::expected<QString, QString> readSecret(const QString &key) override
    {
        stall();
        m_reads[key] += 1;
        if (failReads)
            return std::unexpected(QStringLiteral("The keyring is locked."));
        return MemorySecretStore::readSecret(key);
    }
    std::expected<void, QString> writeSecret(const QString &key, const QString &value) override
    {
        stall();
        ++m_writes;
        if (failWrites)
            return std::unexpected(QStringLiteral("The keyring is locked."));
        return MemorySecretStore::writeSecret(key, value);
    }
    std::expected<void, QString> removeSecret(const QString &key) override
    {
        stall();
        ++m_writes;
        if (failWrites)
            return std::unexpected(QStringLiteral("The keyring is locked."));
        return MemorySecretStore::removeSecret(key);
    }

private:
    void stall()
    {
        if (stallMs <= 0)
            return;
        QEventLoop loop;
        QTimer::singleShot(stallMs, &loop, &QEventLoop::quit);
        loop.exec();
    }

    QHash<QString, int> m_reads;
    int m_writes = 0;
};
