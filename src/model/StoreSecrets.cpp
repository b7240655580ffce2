// The API keys of AI services: kept in the secret store, never in the file,
// and read from it at most once in the store's life. The secret store answers
// later (a keyring over the session bus): nothing here waits for it.
#include "model/Store.h"

#include "model/ConsoleLine.h"
#include "model/SecretStore.h"
#include "model/StoreTables.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

QString Store::secretKey(const QUuid &serviceId)
{
    return QStringLiteral("ai-service/") + uuidText(serviceId);
}

std::optional<QString> Store::knownSecret(const QString &key, bool *pending) const
{
    if (pending)
        *pending = false;
    const auto known = m_knownSecrets.constFind(key);
    if (known != m_knownSecrets.cend())
        return *known;
    if (pending)
        *pending = true;
    if (m_readingSecrets.contains(key))
        return std::nullopt;
    m_readingSecrets.insert(key);
    // A store that needs no bus answers inside the call: that answer is the
    // fetch's own, not news to announce.
    auto inCall = std::make_shared<bool>(true);
    QPointer<Store> self(const_cast<Store *>(this));
    m_secrets->readSecret(key, [self, key, inCall](const SecretStore::ReadResult &read) {
        if (self)
            self->secretRead(key, read, !*inCall);
    });
    *inCall = false;
    if (pending)
        *pending = !m_knownSecrets.contains(key);
    return m_knownSecrets.value(key);
}

void Store::secretRead(const QString &key, const std::expected<QString, QString> &read, bool announce)
{
    m_readingSecrets.remove(key);
    if (!read)
        printConsoleLine(QStringLiteral("Error reading the API key of an AI service: ") + read.error());
    // A key written meanwhile is the newer one. A failed read is remembered too:
    // asking again would ask a locked keyring to prompt again at every refetch.
    if (!m_knownSecrets.contains(key))
        m_knownSecrets.insert(key, read ? std::optional<QString>(*read) : std::nullopt);
    if (announce && m_readingSecrets.isEmpty())
        emit secretsRead();
}

void Store::writeSecrets(QList<SecretWrite> writes, qsizetype next, QList<AIServiceInstance> rows)
{
    if (next >= writes.size()) {
        --m_secretWritesInFlight;
        return;
    }
    const SecretWrite &change = writes.at(next);
    QPointer<Store> self(this);
    auto done = [self, writes, next, rows](const SecretStore::WriteResult &written) {
        if (!self)
            return;
        if (written) {
            self->writeSecrets(writes, next + 1, rows);
            return;
        }
        self->undoSecretWrites(writes, next, rows);
        --self->m_secretWritesInFlight;
        const StoreError error{QStringLiteral("Cannot save the API key: ") + written.error()};
        if (self->m_secretRefusalInCall)
            *self->m_secretRefusalInCall = error;
        else
            emit self->secretsNotSaved(error);
    };
    if (change.value)
        m_secrets->writeSecret(change.key, *change.value, std::move(done));
    else
        m_secrets->removeSecret(change.key, std::move(done));
}

void Store::undoSecretWrites(const QList<SecretWrite> &writes, qsizetype written, const QList<AIServiceInstance> &rows)
{
    const auto putBack = [this](const SecretStore::WriteResult &undone) {
        if (!undone)
            printConsoleLine(QStringLiteral("Error putting back the API key of an AI service: ") + undone.error());
    };
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const SecretWrite &change = writes.at(i);
        // A later write of the key is the newer one; leave it.
        if (m_lastSecretWrite.value(change.key) != change.serial)
            continue;
        // Only a key this store knew can be put back; one it never read stays.
        if (i < written && change.known) {
            if (change.known->isEmpty())
                m_secrets->removeSecret(change.key, putBack);
            else
                m_secrets->writeSecret(change.key, *change.known, putBack);
        }
        if (change.known)
            m_knownSecrets.insert(change.key, *change.known);
        else
            m_knownSecrets.remove(change.key);
    }
    // The services the write changed, as they were (one it added goes again);
    // their keys stay as above.
    const auto current = fetchRecords(StoreTables::services(), QString(), {}, true,
                                      QStringLiteral("Cannot fetch AI services"));
    QSet<QUuid> present;
    if (current) {
        for (const AIServiceInstance &row : *current)
            present.insert(row.id);
    }
    QSet<QUuid> before;
    for (const AIServiceInstance &row : rows)
        before.insert(row.id);
    QSet<QUuid> added;
    for (const SecretWrite &change : writes) {
        const QUuid id(change.key.mid(change.key.indexOf(QLatin1Char('/')) + 1));
        if (!before.contains(id) && present.contains(id))
            added.insert(id);
    }
    if (rows.isEmpty() && added.isEmpty())
        return;
    auto restored = write([&](StoreTransaction &tx) {
        for (AIServiceInstance row : rows) {
            row.apiKeyUnread = true;
            if (present.contains(row.id))
                tx.update(row);
            else
                tx.insert(row);
        }
        for (const QUuid &id : std::as_const(added))
            tx.removeRow(StoreTables::services().name, uuidText(id), RecordKind::service);
    });
    if (!restored)
        printConsoleLine(QStringLiteral("Error putting back an AI service: ") + restored.error().description());
}

void Store::finishSecretWrites(QDeadlineTimer deadline)
{
    if (m_secretWritesInFlight <= 0)
        return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop, deadline] {
        if (m_secretWritesInFlight <= 0 || deadline.hasExpired())
            loop.quit();
    });
    poll.start(10);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}
