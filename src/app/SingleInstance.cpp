#include "app/SingleInstance.h"

#include "model/ConsoleLine.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

namespace {

const QByteArray showRequest = "show\n";

constexpr int retryMs = 50;
constexpr int exchangeTimeoutMs = 1000;

// The holder's state as written into the lock file, one word.
constexpr std::pair<int, const char *> stateWords[] = {
    {1, "starting"},
    {2, "listening"},
    {3, "unreachable"},
    {4, "quitting"},
};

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
    // A launch that comes in between waits for the lock.
    if (m_server)
        writeState(State::quitting);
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

SingleInstance::Claim SingleInstance::claim(int patienceMs, int quitPatienceMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (tryLock()) {
            writeState(State::starting);
            listen();
            return Claim::claimed;
        }
        if (!m_error.isEmpty())
            return Claim::failed;
        const State holder = readState();
        // Nothing would ever take the request: say so now rather than after
        // the patience has run out.
        if (holder == State::unreachable
            || (holder == State::listening && !QFileInfo::exists(m_serverName) && readState() == State::listening))
            return Claim::unreachable;
        // A quitting holder takes no request (it would show nothing and end):
        // this launch waits for its lock instead.
        if (holder != State::quitting && handOver())
            return Claim::handedOver;
        if (waited.elapsed() >= (holder == State::quitting ? quitPatienceMs : patienceMs))
            return Claim::unreachable;
        // The holder may be between taking the lock and listening, or quitting
        // and about to let go of the lock.
        QThread::msleep(retryMs);
    }
}

void SingleInstance::prepareToQuit()
{
    if (m_lockFd < 0)
        return;
    // The state first: a launch that finds the name gone meanwhile waits.
    writeState(State::quitting);
    delete m_server;
    m_server = nullptr;
    QLocalServer::removeServer(m_serverName);
}

void SingleInstance::writeState(State state)
{
    QByteArray word;
    for (const auto &[value, text] : stateWords) {
        if (value == int(state))
            word = text;
    }
    // Written in place and then cut: a reader sees the old word or the new one,
    // at worst a mix it does not know, which it treats as a holder starting.
    if (::pwrite(m_lockFd, word.constData(), size_t(word.size()), 0) == ssize_t(word.size()))
        (void)::ftruncate(m_lockFd, word.size());
}

SingleInstance::State SingleInstance::readState() const
{
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return State::unknown;
    char buffer[32];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0)
        return State::unknown;
    const QByteArray word(buffer, n);
    for (const auto &[value, text] : stateWords) {
        if (word == text)
            return State(value);
    }
    return State::unknown;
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
    if (!m_server->listen(m_serverName)) {
        writeState(State::unreachable);
        printConsoleLine(QStringLiteral("Later launches cannot reach this instance: ") + m_server->errorString());
        return;
    }
    writeState(State::listening);
}
