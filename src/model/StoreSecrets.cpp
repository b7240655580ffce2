// The API keys of AI services: kept in the secret store, never in the file,
// and read from it at most once in the store's life.
#include "model/Store.h"

#include "model/ConsoleLine.h"
#include "model/SecretStore.h"
#include "model/StoreTables.h"

QString Store::secretKey(const QUuid &serviceId)
{
    return QStringLiteral("ai-service/") + uuidText(serviceId);
}

std::optional<QString> Store::knownSecret(const QString &key) const
{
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
