#pragma once

#include "model/SecretStore.h"

// Secrets in a JSON file that only the user may read or write (mode 0600),
// for desktops without a keyring.
class FileSecretStore : public SecretStore
{
public:
    explicit FileSecretStore(QString path);

    std::expected<QString, QString> readSecret(const QString &key) override;
    std::expected<void, QString> writeSecret(const QString &key, const QString &value) override;
    std::expected<void, QString> removeSecret(const QString &key) override;

    QString path() const { return m_path; }

private:
    std::expected<QHash<QString, QString>, QString> load() const;
    std::expected<void, QString> save(const QHash<QString, QString> &values) const;

    QString m_path;
};
