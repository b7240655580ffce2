#include "SlowBus.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

double nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

SlowBus::SlowBus(const QString &busAddress, int delayMs, const QString &folder)
    : m_delayMs(delayMs)
    , m_path(QDir(folder).filePath(QStringLiteral("slow-bus")))
{
    static const QRegularExpression unixAddress(QStringLiteral("unix:(path|abstract)=([^,;]+)"));
    const QRegularExpressionMatch match = unixAddress.match(busAddress);
    if (!match.hasMatch())
        return;
    m_busAbstract = match.captured(1) == QLatin1String("abstract");
    m_busPath = match.captured(2).toStdString();
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(m_path);
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    QFile::remove(m_path);
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_listener, 16) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return;
    }
    m_acceptor = std::thread([this] { accept(); });
}

SlowBus::~SlowBus()
{
    m_running = false;
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    if (m_acceptor.joinable())
        m_acceptor.join();
    if (m_listener >= 0)
        ::close(m_listener);
    std::lock_guard lock(m_mutex);
    for (std::thread &pipe : m_pipes)
        pipe.join();
}

QString SlowBus::address() const
{
    return QStringLiteral("unix:path=") + m_path;
}

int SlowBus::connectToBus() const
{
    const int bus = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socklen_t length = sizeof address;
    if (m_busAbstract) {
        std::memcpy(address.sun_path + 1, m_busPath.data(), std::min(m_busPath.size(), sizeof address.sun_path - 2));
        length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + m_busPath.size());
    } else {
        std::strncpy(address.sun_path, m_busPath.c_str(), sizeof address.sun_path - 1);
    }
    if (::connect(bus, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        ::close(bus);
        return -1;
    }
    return bus;
}

void SlowBus::accept()
{
    while (m_running) {
        const int peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return;
        const int bus = connectToBus();
        if (bus < 0) {
            ::close(peer);
            continue;
        }
        std::lock_guard lock(m_mutex);
        m_pipes.emplace_back([this, peer, bus] { pass(peer, bus); });
    }
}

// What the peer says goes on at once; what the bus says, `m_delayMs` later.
void SlowBus::pass(int peer, int bus)
{
    std::deque<std::pair<double, std::string>> held;
    char buffer[65536];
    bool open = true;
    while (m_running && (open || !held.empty())) {
        const double now = nowMs();
        while (!held.empty() && held.front().first <= now) {
            const std::string &bytes = held.front().second;
            if (::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
                open = false;
            held.pop_front();
        }
        const int wait = held.empty() ? 50 : std::max(0, int(held.front().first - nowMs()) + 1);
        if (!open) {
            if (held.empty())
                break;
            QThread::msleep(unsigned(wait));
            continue;
        }
        pollfd fds[] = {{peer, POLLIN, 0}, {bus, POLLIN, 0}};
        if (::poll(fds, 2, std::min(wait, 50)) <= 0)
            continue;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0 || ::send(bus, buffer, size_t(n), MSG_NOSIGNAL) != n)
                break;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(bus, buffer, sizeof buffer);
            if (n <= 0)
                open = false;
            else
                held.emplace_back(nowMs() + m_delayMs, std::string(buffer, size_t(n)));
        }
    }
    ::close(peer);
    ::close(bus);
}
