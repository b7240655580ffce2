#pragma once

#include "model/SecretStore.h"

// Secrets in a JSON file that only the user may read or write (mode 0600),
// for desktops without a keyring.
class FileSecretStore : public ImmediateSecretStore
{
public:
    explicit FileSecretStore(QString path);

    using ImmediateSecretStore::readSecret;
    using ImmediateSecretStore::removeSecret;
    using ImmediateSecretStore::writeSecret;

    ReadResult readSecret(const QString &key) override;
    WriteResult writeSecret(const QString &key, const QString &value) override;
    WriteResult removeSecret(const QString &key) override;

    QString path() const { return m_path; }

private:
    std::expected<QHash<QString, QString>, QString> load() const;
    std::expected<void, QString> save(const QHash<QString, QString> &values) const;

    QString m_path;
};
