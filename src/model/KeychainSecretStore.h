#pragma once

#include "model/FileSecretStore.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// Secrets in the desktop keyring (Secret Service) through QtKeychain. Only when
// no Secret Service is on the session bus are they kept in a file only the user
// can read instead; that is decided once, and a failed keyring call is reported
// to the caller, never a reason to change stores. A key found in the file while
// the keyring answers is moved into the keyring and out of the file.
// It lives on the GUI thread, where QtKeychain finishes its jobs; nothing here
// waits for the bus: each call answers when the keyring has.
class KeychainSecretStore : public SecretStore
{
public:
    // keyringPresent decides at once whether the keyring is used; by default the
    // session bus is asked (lookForSecretService), and calls made meanwhile wait
    // for its answer.
    KeychainSecretStore(QString serviceName, QString fallbackFilePath, std::function<bool()> keyringPresent = {});
    ~KeychainSecretStore() override;

    void readSecret(const QString &key, ReadDone done) override;
    void writeSecret(const QString &key, const QString &value, WriteDone done) override;
    void removeSecret(const QString &key, WriteDone done) override;

    // Whether a Secret Service runs on the session bus or can be started by it,
    // told to `found` in a later turn of the event loop (never when `context`
    // is gone by then).
    static void lookForSecretService(QObject *context, std::function<void(bool)> found);
    // Once decided, whether the file stands in for the keyring; absent before.
    std::optional<bool> usesFile() const { return m_useFile; }

private:
    // Runs `then` once it is known which store holds the secrets.
    void whenDecided(std::function<void()> then);
    void decide(bool keyringPresent);
    void readKeyring(const QString &key, ReadDone done);
    void writeKeyring(const QString &key, const QString &value, WriteDone done);
    void removeKeyring(const QString &key, WriteDone done);

    QString m_serviceName;
    FileSecretStore m_file;
    std::function<bool()> m_keyringPresent;
    std::optional<bool> m_useFile;
    bool m_looking = false;
    QList<std::function<void()>> m_waiting;
    // Every answer is delivered through it: none reaches a store that has ended.
    std::unique_ptr<QObject> m_context;
};
