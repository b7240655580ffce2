#pragma once

#include <QHash>
#include <QString>

#include <expected>

// Where secrets (the AI services' API keys) are kept, outside the store's file.
// A missing secret reads as the empty text.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    virtual std::expected<QString, QString> readSecret(const QString &key) = 0;
    virtual std::expected<void, QString> writeSecret(const QString &key, const QString &value) = 0;
    virtual std::expected<void, QString> removeSecret(const QString &key) = 0;
};

// Keeps secrets for the life of the object; for tests and for callers that
// must not touch the desktop keyring.
class MemorySecretStore : public SecretStore
{
public:
    std::expected<QString, QString> readSecret(const QString &key) override { return m_values.value(key); }
    std::expected<void, QString> writeSecret(const QString &key, const QString &value) override
    {
        m_values.insert(key, value);
        return {};
    }
    std::expected<void, QString> removeSecret(const QString &key) override
    {
        m_values.remove(key);
        return {};
    }
    const QHash<QString, QString> &values() const { return m_values; }

private:
    QHash<QString, QString> m_values;
};
