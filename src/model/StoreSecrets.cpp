// The API keys of AI services: kept in the secret store, never in the file,
// and read from it at most once in the store's life.
#include "model/Store.h"

#include "model/ConsoleLine.h"
#include "model/SecretStore.h"
#include "model/StoreTables.h"
#include "model/WhenFinished.h"

#include <QPromise>

QString Store::secretKey(const QUuid &serviceId)
{
    return QStringLiteral("ai-service/") + uuidText(serviceId);
}

void Store::readSecretsBeside()
{
    if (secretsPending())
        return;
    auto services = fetchServiceRecords();
    if (!services)
        return;
    QStringList keys;
    for (const AIServiceInstance &service : std::as_const(*services)) {
        const QString key = secretKey(service.id);
        if (!m_knownSecrets.contains(key))
            keys.append(key);
    }
    if (keys.isEmpty())
        return;
    // The thread is the secret store's only user until the read has ended:
    // every other use waits for it in waitForSecrets().
    QPromise<void> ended;
    QFuture<void> heard = ended.future();
    ended.start();
    m_secretsReading = std::async(std::launch::async, [secrets = m_secrets, keys, ended = std::move(ended)]() mutable {
        SecretsRead read;
        for (const QString &key : keys) {
            auto value = secrets->readSecret(key);
            if (!value)
                printConsoleLine(QStringLiteral("Error reading the API key of an AI service: ") + value.error());
            read.insert(key, value ? std::optional<QString>(*value) : std::nullopt);
        }
        ended.finish();
        return read;
    });
    whenFinished(heard, this, [this] {
        // Taken in already where a request could not wait.
        waitForSecrets();
        emit secretsRead();
    });
}

void Store::waitForSecrets() const
{
    if (!m_secretsReading.valid())
        return;
    const SecretsRead read = m_secretsReading.get();
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        // A key this store learnt meanwhile is the newer one.
        if (!m_knownSecrets.contains(it.key()))
            m_knownSecrets.insert(it.key(), it.value());
    }
}

std::optional<QString> Store::knownSecret(const QString &key) const
{
    waitForSecrets();
    const auto known = m_knownSecrets.constFind(key);
    if (known != m_knownSecrets.cend())
        return *known;
    // A failed read is remembered too: asking again would ask a locked keyring
    // to prompt again at every refetch.
    auto read = m_secrets->readSecret(key);
    if (!read)
        printConsoleLine(QStringLiteral("Error reading the API key of an AI service: ") + read.error());
    const std::optional<QString> value = read ? std::optional<QString>(*read) : std::nullopt;
    m_knownSecrets.insert(key, value);
    return value;
}
