#pragma once

#include "model/FileSecretStore.h"

#include <functional>
#include <optional>

// Secrets in the desktop keyring (Secret Service) through QtKeychain. Only when
// no Secret Service is on the session bus are they kept in a file only the user
// can read instead; that is decided once, and a failed keyring call is reported
// to the caller, never a reason to change stores. A key found in the file while
// the keyring answers is moved into the keyring and out of the file.
class KeychainSecretStore : public SecretStore
{
public:
    // keyringPresent decides whether the keyring is used; by default it asks the
    // session bus (secretServiceOnSessionBus).
    KeychainSecretStore(QString serviceName, QString fallbackFilePath, std::function<bool()> keyringPresent = {});
    ~KeychainSecretStore() override;

    std::expected<QString, QString> readSecret(const QString &key) override;
    std::expected<void, QString> writeSecret(const QString &key, const QString &value) override;
    std::expected<void, QString> removeSecret(const QString &key) override;

    // Whether a Secret Service runs on the session bus or can be started by it.
    static bool secretServiceOnSessionBus();
    bool usesFile();

private:
    std::expected<QString, QString> readKeyring(const QString &key);
    std::expected<void, QString> writeKeyring(const QString &key, const QString &value);
    std::expected<void, QString> removeKeyring(const QString &key);

    QString m_serviceName;
    FileSecretStore m_file;
    std::function<bool()> m_keyringPresent;
    std::optional<bool> m_useFile;
};
