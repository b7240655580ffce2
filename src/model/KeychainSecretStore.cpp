#include "model/KeychainSecretStore.h"

#include <QEventLoop>
#include <QTextStream>

#include <qt6keychain/keychain.h>

#include <cstdio>

namespace {
// QtKeychain jobs are asynchronous; the store reads keys rarely (at launch and on
// edits), so a short local event loop keeps callers simple.
template <typename Job>
void runToCompletion(Job &job)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}
} // namespace

KeychainSecretStore::KeychainSecretStore(QString serviceName, QString fallbackFilePath)
    : m_serviceName(std::move(serviceName))
    , m_file(std::move(fallbackFilePath))
{
}

KeychainSecretStore::~KeychainSecretStore() = default;

bool KeychainSecretStore::switchToFileIfNoKeyring(int keychainError, const QString &errorText)
{
    if (keychainError != QKeychain::NoBackendAvailable && keychainError != QKeychain::NotImplemented
        && keychainError != QKeychain::OtherError)
        return false;
    m_useFile = true;
    // The path is not secret; the key never appears here.
    std::fprintf(stdout, "No desktop keyring found (%s); API keys are kept in %s, readable only by you.\n",
                 qPrintable(errorText), qPrintable(m_file.path()));
    std::fflush(stdout);
    return true;
}

std::expected<QString, QString> KeychainSecretStore::readSecret(const QString &key)
{
    if (m_useFile)
        return m_file.readSecret(key);
    QKeychain::ReadPasswordJob job(m_serviceName);
    job.setAutoDelete(false);
    job.setKey(key);
    runToCompletion(job);
    if (job.error() == QKeychain::NoError)
        return job.textData();
    if (job.error() == QKeychain::EntryNotFound)
        return QString();
    if (switchToFileIfNoKeyring(job.error(), job.errorString()))
        return m_file.readSecret(key);
    return std::unexpected(job.errorString());
}

std::expected<void, QString> KeychainSecretStore::writeSecret(const QString &key, const QString &value)
{
    if (m_useFile)
        return m_file.writeSecret(key, value);
    QKeychain::WritePasswordJob job(m_serviceName);
    job.setAutoDelete(false);
    job.setKey(key);
    job.setTextData(value);
    runToCompletion(job);
    if (job.error() == QKeychain::NoError)
        return {};
    if (switchToFileIfNoKeyring(job.error(), job.errorString()))
        return m_file.writeSecret(key, value);
    return std::unexpected(job.errorString());
}

std::expected<void, QString> KeychainSecretStore::removeSecret(const QString &key)
{
    if (m_useFile)
        return m_file.removeSecret(key);
    QKeychain::DeletePasswordJob job(m_serviceName);
    job.setAutoDelete(false);
    job.setKey(key);
    runToCompletion(job);
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
        return {};
    if (switchToFileIfNoKeyring(job.error(), job.errorString()))
        return m_file.removeSecret(key);
    return std::unexpected(job.errorString());
}
