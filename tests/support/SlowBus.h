#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A session bus whose every answer arrives `delayMs` late, as a busy machine's
// bus does: a socket of its own that passes each connection on to the real bus,
// holding what the bus says. What a client says goes on at once.
class SlowBus
{
public:
    SlowBus(const QString &busAddress, int delayMs, const QString &folder);
    ~SlowBus();

    bool listening() const { return m_listener >= 0; }
    // The address a client connects to instead of the real bus's.
    QString address() const;

private:
    int connectToBus() const;
    void accept();
    void pass(int peer, int bus);

    int m_delayMs;
    QString m_path;
    bool m_busAbstract = false;
    std::string m_busPath;
    int m_listener = -1;
    std::atomic<bool> m_running{true};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_pipes;
};
