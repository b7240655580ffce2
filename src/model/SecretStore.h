#pragma once

#include <QHash>
#include <QString>

#include <expected>
#include <functional>

// Where secrets (the AI services' API keys) are kept, outside the store's file.
// A missing secret reads as the empty text. Every call answers through its
// callback, on the caller's thread: a keyring answers over the session bus,
// which a busy desktop answers late, and nobody on the GUI thread waits for it.
// The answer may come before the call returns (a store that needs no bus).
class SecretStore
{
public:
    using ReadResult = std::expected<QString, QString>;
    using WriteResult = std::expected<void, QString>;
    using ReadDone = std::function<void(ReadResult)>;
    using WriteDone = std::function<void(WriteResult)>;

    virtual ~SecretStore() = default;
    virtual void readSecret(const QString &key, ReadDone done) = 0;
    virtual void writeSecret(const QString &key, const QString &value, WriteDone done) = 0;
    virtual void removeSecret(const QString &key, WriteDone done) = 0;
};

// A secret store that answers at once, from the calls below.
class ImmediateSecretStore : public SecretStore
{
public:
    virtual ReadResult readSecret(const QString &key) = 0;
    virtual WriteResult writeSecret(const QString &key, const QString &value) = 0;
    virtual WriteResult removeSecret(const QString &key) = 0;

    void readSecret(const QString &key, ReadDone done) override { done(readSecret(key)); }
    void writeSecret(const QString &key, const QString &value, WriteDone done) override
    {
        done(writeSecret(key, value));
    }
    void removeSecret(const QString &key, WriteDone done) override { done(removeSecret(key)); }
};

// Keeps secrets for the life of the object; for tests and for callers that
// must not touch the desktop keyring.
class MemorySecretStore : public ImmediateSecretStore
{
public:
    using ImmediateSecretStore::readSecret;
    using ImmediateSecretStore::removeSecret;
    using ImmediateSecretStore::writeSecret;

    ReadResult readSecret(const QString &key) override { return m_values.value(key); }
    WriteResult writeSecret(const QString &key, const QString &value) override
    {
        m_values.insert(key, value);
        return {};
    }
    WriteResult removeSecret(const QString &key) override
    {
        m_values.remove(key);
        return {};
    }
    const QHash<QString, QString> &values() const { return m_values; }

private:
    QHash<QString, QString> m_values;
};
