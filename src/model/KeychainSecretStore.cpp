#include "model/KeychainSecretStore.h"

#include "model/ConsoleLine.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QFileInfo>

#include <qt6keychain/keychain.h>

namespace {

const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");

// QtKeychain jobs are asynchronous; keys are read rarely (once per service and
// launch) and written on edits, so a short local event loop keeps callers simple.
// The store never calls this with a transaction open.
template <typename Job>
void runToCompletion(Job &job)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString serviceName, QString fallbackFilePath,
                                         std::function<bool()> keyringPresent)
    : m_serviceName(std::move(serviceName))
    , m_file(std::move(fallbackFilePath))
    , m_keyringPresent(keyringPresent ? std::move(keyringPresent) : &KeychainSecretStore::secretServiceOnSessionBus)
{
}

KeychainSecretStore::~KeychainSecretStore() = default;

bool KeychainSecretStore::secretServiceOnSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(secretServiceName))
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(secretServiceName);
}

bool KeychainSecretStore::usesFile()
{
    if (!m_useFile) {
        m_useFile = !m_keyringPresent();
        if (*m_useFile) {
            // The path is not secret; no key appears here.
            printConsoleLine(QStringLiteral("No desktop keyring found; API keys are kept in %1, readable only by you.")
                                 .arg(m_file.path()));
        }
    }
    return *m_useFile;
}

std::expected<QString, QString> KeychainSecretStore::readKeyring(const QString &key)
{
    QKeychain::ReadPasswordJob job(m_serviceName);
    job.setAutoDelete(false);
    job.setKey(key);
    runToCompletion(job);
    if (job.error() == QKeychain::NoError)
        return job.textData();
    if (job.error() == QKeychain::EntryNotFound)
        return QString();
    return std::unexpected(job.errorString());
}

std::expected<void, QString> KeychainSecretStore::writeKeyring(const QString &key, const QString &value)
{
    QKeychain::WritePasswordJob job(m_serviceName);
    job.setAutoDelete(false);
    job.setKey(key);
    job.setTextData(value);
    runToCompletion(job);
    if (job.error() == QKeychain::NoError)
        return {};
    return std::unexpected(job.errorString());
}

std::expected<void, QString> KeychainSecretStore::removeKeyring(const QString &key)
{
    QKeychain::DeletePasswordJob job(m_serviceName);
    job.setAutoDelete(false);
    job.setKey(key);
    runToCompletion(job);
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
        return {};
    return std::unexpected(job.errorString());
}

std::expected<QString, QString> KeychainSecretStore::readSecret(const QString &key)
{
    if (usesFile())
        return m_file.readSecret(key);
    auto stored = readKeyring(key);
    if (!stored)
        return stored;
    if (!QFileInfo::exists(m_file.path()))
        return stored;
    // A key left in the file (written by a session without a keyring) is the
    // newer one: it moves into the keyring, then out of the file.
    const auto inFile = m_file.readSecret(key);
    if (!inFile || inFile->isEmpty())
        return stored;
    if (*inFile != *stored) {
        if (auto moved = writeKeyring(key, *inFile); !moved)
            return *inFile;
    }
    m_file.removeSecret(key);
    return *inFile;
}

std::expected<void, QString> KeychainSecretStore::writeSecret(const QString &key, const QString &value)
{
    if (usesFile())
        return m_file.writeSecret(key, value);
    auto written = writeKeyring(key, value);
    if (written && QFileInfo::exists(m_file.path()))
        m_file.removeSecret(key);
    return written;
}

std::expected<void, QString> KeychainSecretStore::removeSecret(const QString &key)
{
    if (usesFile())
        return m_file.removeSecret(key);
    auto removed = removeKeyring(key);
    if (removed && QFileInfo::exists(m_file.path()))
        m_file.removeSecret(key);
    return removed;
}
