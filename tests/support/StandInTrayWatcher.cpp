#include "StandInTrayWatcher.h"

#include <QDBusConnectionInterface>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

} // namespace

class StandInTrayWatcherObject : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }
    void forget()
    {
        QMutexLocker lock(&m_mutex);
        m_items.clear();
    }

public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        {
            QMutexLocker lock(&m_mutex);
            m_items.append(service);
        }
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

StandInTrayWatcher::StandInTrayWatcher(const QString &busAddress)
    : m_connectionName(QStringLiteral("stand-in-tray-watcher"))
{
    m_context.moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        &m_context,
        [this, busAddress] {
            QDBusConnection bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
            m_watcher = new StandInTrayWatcherObject;
            m_connected = bus.isConnected()
                && bus.registerObject(watcherPath, m_watcher, QDBusConnection::ExportAllContents);
        },
        Qt::BlockingQueuedConnection);
}

StandInTrayWatcher::~StandInTrayWatcher()
{
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            delete m_watcher;
            QDBusConnection::disconnectFromBus(m_connectionName);
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool StandInTrayWatcher::runThere(const std::function<bool()> &work)
{
    auto done = std::make_shared<std::atomic<int>>(-1);
    QMetaObject::invokeMethod(
        &m_context, [work, done] { *done = work() ? 1 : 0; }, Qt::QueuedConnection);
    QTest::qWaitFor([&] { return *done >= 0; }, 30000);
    return *done == 1;
}

bool StandInTrayWatcher::arrive()
{
    return runThere([this] {
        m_watcher->forget();
        return QDBusConnection(m_connectionName).registerService(watcherService);
    });
}

void StandInTrayWatcher::leave()
{
    runThere([this] {
        const bool left = QDBusConnection(m_connectionName).unregisterService(watcherService);
        m_watcher->forget();
        return left;
    });
}

QStringList StandInTrayWatcher::items() const
{
    return m_watcher ? m_watcher->items() : QStringList();
}

QDBusConnection StandInTrayWatcher::connection() const
{
    return QDBusConnection(m_connectionName);
}

#include "StandInTrayWatcher.moc"
