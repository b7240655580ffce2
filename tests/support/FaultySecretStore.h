#pragma once

#include "model/SecretStore.h"

#include <QHash>
#include <QObject>
#include <QTimer>

// A secret store that fails or answers late on demand, as a locked keyring (its
// unlock prompt dismissed) or a keyring daemon on a slow bus would. A late
// answer comes from the event loop `stallMs` later, as a keyring job's does;
// without a stall it answers inside the call.
// Header only: tests/support does not link the model library.
class FaultySecretStore : public MemorySecretStore
{
public:
    bool failReads = false;
    bool failWrites = false;
    int stallMs = 0;

    int readCount(const QString &key) const { return m_reads.value(key); }
    int writeCount() const { return m_writes; }
    // Calls asked and not answered yet.
    int unanswered() const { return m_unanswered; }

    using MemorySecretStore::readSecret;
    using MemorySecretStore::removeSecret;
    using MemorySecretStore::writeSecret;

    ReadResult readSecret(const QString &key) override
    {
        m_reads[key] += 1;
        if (failReads)
            return std::unexpected(QStringLiteral("The keyring is locked."));
        return MemorySecretStore::readSecret(key);
    }
    WriteResult writeSecret(const QString &key, const QString &value) override
    {
        ++m_writes;
        if (failWrites)
            return std::unexpected(QStringLiteral("The keyring is locked."));
        return MemorySecretStore::writeSecret(key, value);
    }
    WriteResult removeSecret(const QString &key) override
    {
        ++m_writes;
        if (failWrites)
            return std::unexpected(QStringLiteral("The keyring is locked."));
        return MemorySecretStore::removeSecret(key);
    }

    void readSecret(const QString &key, ReadDone done) override
    {
        later([this, key, done] { done(readSecret(key)); });
    }
    void writeSecret(const QString &key, const QString &value, WriteDone done) override
    {
        later([this, key, value, done] { done(writeSecret(key, value)); });
    }
    void removeSecret(const QString &key, WriteDone done) override
    {
        later([this, key, done] { done(removeSecret(key)); });
    }

private:
    // The answer, in the call or `stallMs` later; calls answer in the order asked.
    void later(std::function<void()> answer)
    {
        if (stallMs <= 0) {
            answer();
            return;
        }
        ++m_unanswered;
        QTimer::singleShot(stallMs, &m_context, [this, answer = std::move(answer)] {
            --m_unanswered;
            answer();
        });
    }

    QHash<QString, int> m_reads;
    int m_writes = 0;
    int m_unanswered = 0;
    QObject m_context;
};
