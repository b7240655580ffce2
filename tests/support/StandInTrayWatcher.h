#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

class StandInTrayWatcherObject;

// A panel that shows tray items over the session bus (a StatusNotifier watcher
// with a host), as the usual desktops' panels do, on a thread and a connection
// of its own: it answers the bus whatever the caller's thread is doing.
class StandInTrayWatcher
{
public:
    // Connects to the bus at `busAddress`; the watcher is not there yet.
    explicit StandInTrayWatcher(const QString &busAddress);
    ~StandInTrayWatcher();

    bool connected() const { return m_connected; }
    // Takes the watcher's name, as a panel that starts; false when the bus
    // refused it. The caller's event loop turns meanwhile.
    bool arrive();
    // Gives the name up and forgets its items, as a panel that quits.
    void leave();
    // The items registered since the watcher last arrived, as they named themselves.
    QStringList items() const;
    // The panel's own connection, to read items and click them.
    QDBusConnection connection() const;

private:
    bool runThere(const std::function<bool()> &work);

    QString m_connectionName;
    QThread m_thread;
    QObject m_context;
    StandInTrayWatcherObject *m_watcher = nullptr;
    bool m_connected = false;
};
