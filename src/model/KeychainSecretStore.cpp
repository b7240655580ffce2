#include "model/KeychainSecretStore.h"

#include "model/ConsoleLine.h"
#include "model/Later.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QPointer>

#include <qt6keychain/keychain.h>

namespace {

const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");

// The job ends in a later turn of the event loop and frees itself after its
// finished() signal; the answer goes to `context`'s thread, the GUI thread,
// where QtKeychain's own queue object lives.
template <typename Job, typename Finish>
void startJob(Job *job, QObject *context, Finish finish)
{
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [finish = std::move(finish)](QKeychain::Job *ended) { finish(*static_cast<Job *>(ended)); });
    job->start();
}

// Asks the bus daemon `method` without waiting for it; `answered` hears the
// reply in a later turn, or nothing once `context` has gone.
template <typename Reply>
void askBus(const QDBusConnection &bus, const QString &method, const QVariantList &arguments, QObject *context,
            std::function<void(const QDBusPendingReply<Reply> &)> answered)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answered = std::move(answered)](QDBusPendingCallWatcher *ended) {
                         ended->deleteLater();
                         answered(QDBusPendingReply<Reply>(*ended));
                     });
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString serviceName, QString fallbackFilePath,
                                         std::function<bool()> keyringPresent)
    : m_serviceName(std::move(serviceName))
    , m_file(std::move(fallbackFilePath))
    , m_keyringPresent(std::move(keyringPresent))
    , m_context(std::make_unique<QObject>())
{
}

KeychainSecretStore::~KeychainSecretStore() = default;

void KeychainSecretStore::lookForSecretService(QObject *context, std::function<void(bool)> found)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        Later::call(context, [found = std::move(found)] { found(false); });
        return;
    }
    // Running now, else startable by the bus on the first call.
    askBus<bool>(bus, QStringLiteral("NameHasOwner"), {secretServiceName}, context,
                 [bus, context, found = std::move(found)](const QDBusPendingReply<bool> &running) {
                     if (running.isValid() && running.value()) {
                         found(true);
                         return;
                     }
                     askBus<QStringList>(bus, QStringLiteral("ListActivatableNames"), {}, context,
                                         [found](const QDBusPendingReply<QStringList> &startable) {
                                             found(startable.isValid() && startable.value().contains(secretServiceName));
                                         });
                 });
}

void KeychainSecretStore::whenDecided(std::function<void()> then)
{
    if (m_useFile) {
        then();
        return;
    }
    if (m_keyringPresent) {
        decide(m_keyringPresent());
        then();
        return;
    }
    m_waiting.append(std::move(then));
    if (m_looking)
        return;
    m_looking = true;
    lookForSecretService(m_context.get(), [this](bool present) {
        m_looking = false;
        decide(present);
        const QList<std::function<void()>> waiting = std::exchange(m_waiting, {});
        for (const auto &then : waiting)
            then();
    });
}

void KeychainSecretStore::decide(bool keyringPresent)
{
    if (m_useFile)
        return;
    m_useFile = !keyringPresent;
    if (*m_useFile) {
        // The path is not secret; no key appears here.
        printConsoleLine(
            QStringLiteral("No desktop keyring found; API keys are kept in %1, readable only by you.").arg(m_file.path()));
    }
}

void KeychainSecretStore::readKeyring(const QString &key, ReadDone done)
{
    auto *job = new QKeychain::ReadPasswordJob(m_serviceName);
    job->setKey(key);
    startJob(job, m_context.get(), [done = std::move(done)](const QKeychain::ReadPasswordJob &ended) {
        if (ended.error() == QKeychain::NoError)
            done(ended.textData());
        else if (ended.error() == QKeychain::EntryNotFound)
            done(QString());
        else
            done(std::unexpected(ended.errorString()));
    });
}

void KeychainSecretStore::writeKeyring(const QString &key, const QString &value, WriteDone done)
{
    auto *job = new QKeychain::WritePasswordJob(m_serviceName);
    job->setKey(key);
    job->setTextData(value);
    startJob(job, m_context.get(), [done = std::move(done)](const QKeychain::WritePasswordJob &ended) {
        if (ended.error() == QKeychain::NoError)
            done({});
        else
            done(std::unexpected(ended.errorString()));
    });
}

void KeychainSecretStore::removeKeyring(const QString &key, WriteDone done)
{
    auto *job = new QKeychain::DeletePasswordJob(m_serviceName);
    job->setKey(key);
    startJob(job, m_context.get(), [done = std::move(done)](const QKeychain::DeletePasswordJob &ended) {
        if (ended.error() == QKeychain::NoError || ended.error() == QKeychain::EntryNotFound)
            done({});
        else
            done(std::unexpected(ended.errorString()));
    });
}

void KeychainSecretStore::readSecret(const QString &key, ReadDone done)
{
    whenDecided([this, key, done = std::move(done)]() mutable {
        if (*m_useFile) {
            done(m_file.readSecret(key));
            return;
        }
        readKeyring(key, [this, key, done = std::move(done)](ReadResult stored) {
            if (!stored || !QFileInfo::exists(m_file.path())) {
                done(stored);
                return;
            }
            // A key left in the file (written by a session without a keyring) is
            // the newer one: it moves into the keyring, then out of the file.
            const auto inFile = m_file.readSecret(key);
            if (!inFile || inFile->isEmpty()) {
                done(stored);
                return;
            }
            if (*inFile == *stored) {
                m_file.removeSecret(key);
                done(*inFile);
                return;
            }
            writeKeyring(key, *inFile, [this, key, value = *inFile, done](WriteResult moved) {
                // Left in the file until the keyring holds it.
                if (moved)
                    m_file.removeSecret(key);
                done(value);
            });
        });
    });
}

void KeychainSecretStore::writeSecret(const QString &key, const QString &value, WriteDone done)
{
    whenDecided([this, key, value, done = std::move(done)]() mutable {
        if (*m_useFile) {
            done(m_file.writeSecret(key, value));
            return;
        }
        writeKeyring(key, value, [this, key, done = std::move(done)](WriteResult written) {
            if (written && QFileInfo::exists(m_file.path()))
                m_file.removeSecret(key);
            done(written);
        });
    });
}

void KeychainSecretStore::removeSecret(const QString &key, WriteDone done)
{
    whenDecided([this, key, done = std::move(done)]() mutable {
        if (*m_useFile) {
            done(m_file.removeSecret(key));
            return;
        }
        removeKeyring(key, [this, key, done = std::move(done)](WriteResult removed) {
            if (removed && QFileInfo::exists(m_file.path()))
                m_file.removeSecret(key);
            done(removed);
        });
    });
}
