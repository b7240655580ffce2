#pragma once

#include "model/FileSecretStore.h"

#include <memory>

// Secrets in the desktop keyring (Secret Service) through QtKeychain. When no
// keyring answers, it says so once on the console and keeps the secrets in a
// file only the user can read instead.
class KeychainSecretStore : public SecretStore
{
public:
    KeychainSecretStore(QString serviceName, QString fallbackFilePath);
    ~KeychainSecretStore() override;

    std::expected<QString, QString> readSecret(const QString &key) override;
    std::expected<void, QString> writeSecret(const QString &key, const QString &value) override;
    std::expected<void, QString> removeSecret(const QString &key) override;

private:
    bool switchToFileIfNoKeyring(int keychainError, const QString &errorText);

    QString m_serviceName;
    FileSecretStore m_file;
    bool m_useFile = false;
};
