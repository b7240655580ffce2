#include "app/SingleInstance.h"

#include "model/ConsoleLine.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QByteArray showRequest = "show\n";

constexpr int retryMs = 50;
constexpr int exchangeTimeoutMs = 1000;

} // namespace

SingleInstance::SingleInstance(QString folder, QString serverName, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_serverName(serverName.isEmpty() ? serverNameFor(m_folder) : std::move(serverName))
{
}

SingleInstance::~SingleInstance()
{
    // The name goes before the lock: whoever takes the lock next finds it free.
    delete m_server;
    m_server = nullptr;
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::lockPath() const
{
    return m_folder + QStringLiteral("/instance.lock");
}

QString SingleInstance::serverNameFor(const QString &folder)
{
    // Without XDG_RUNTIME_DIR Qt would make up a folder under /tmp; the product
    // folder is the user's own already.
    QString runtime;
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return folder + QStringLiteral("/instance.socket");
    const QByteArray key = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return runtime + QStringLiteral("/quillovane-") + QString::fromLatin1(key) + QStringLiteral(".instance");
}

SingleInstance::Claim SingleInstance::claim(int patienceMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (tryLock()) {
            listen();
            return Claim::claimed;
        }
        if (!m_error.isEmpty())
            return Claim::failed;
        if (handOver())
            return Claim::handedOver;
        if (waited.elapsed() >= patienceMs)
            return Claim::unreachable;
        // The holder may be between taking the lock and listening, or quitting
        // and about to let go of the lock.
        QThread::msleep(retryMs);
    }
}

bool SingleInstance::tryLock()
{
    if (m_lockFd < 0) {
        // Close-on-exec: a program started from here must not inherit the lock
        // and keep it after this process has ended.
        m_lockFd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lockFd < 0) {
            m_error = QStringLiteral("cannot open %1: %2").arg(lockPath(), QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    int locked;
    do {
        locked = ::flock(m_lockFd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0)
        return true;
    if (errno != EWOULDBLOCK)
        m_error = QStringLiteral("cannot lock %1: %2").arg(lockPath(), QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool SingleInstance::handOver() const
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(exchangeTimeoutMs))
        return false;
    // The request waits in the socket until the running instance reads it, even
    // after this process has gone; no answer is awaited.
    socket.write(showRequest);
    if (!socket.waitForBytesWritten(exchangeTimeoutMs))
        return false;
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(showRequest.trimmed()))
                    emit showRequested();
            });
        }
    });
    // Holding the lock, this is the only instance: a name still there was left by
    // one that ended without removing it.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName))
        printConsoleLine(QStringLiteral("Later launches cannot reach this instance: ") + m_server->errorString());
}
