#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPoint>
#include <QString>

class QDBusArgument;
class QDBusServiceWatcher;
class QThread;

// One picture of the item as the bus carries it: ARGB32, each pixel in network
// byte order (a(iiay) as a list).
struct StatusNotifierPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

// The tooltip as the bus carries it: (sa(iiay)ss).
struct StatusNotifierToolTip {
    QString iconName;
    StatusNotifierPixmaps iconPixmaps;
    QString title;
    QString description;
};

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierToolTip &toolTip);
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierToolTip &toolTip);

Q_DECLARE_METATYPE(StatusNotifierPixmap)
Q_DECLARE_METATYPE(StatusNotifierToolTip)

// The tray item as the panels of the usual desktops take it: an object on the
// session bus (org.kde.StatusNotifierItem) that registers with the panel's
// watcher, and again with every watcher that appears later (a panel restarted,
// or started after the application).
//
// Nothing here waits for the bus on the thread the item lives on: the item is
// made, exported and told whether a watcher is there on a worker thread
// (create()); from then on it only sends (registration, its change signals)
// and answers the panel's reads and clicks from its thread's event loop.
class StatusNotifierItem : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char *watcherPath = "/StatusNotifierWatcher";
    static constexpr const char *itemPath = "/StatusNotifierItem";

    // Call it on a worker thread: exports the item on `bus` (connected), starts
    // following the watcher's name, asks whether a watcher is there (waiting for
    // the bus's answer), and moves the item to `home`. None when the item
    // cannot be exported.
    static StatusNotifierItem *create(const QDBusConnection &bus, const QString &id, const QString &title, QThread *home);
    ~StatusNotifierItem() override;

    // Whether a watcher is on the bus, as last heard.
    bool watcherPresent() const { return m_watcherPresent; }
    // The watcher on the bus has the item, or is being asked to take it: the
    // panel shows it (or soon will). False with no watcher, or one that refused.
    bool isTakenByWatcher() const { return m_watcherPresent && m_registration != Registration::refused; }
    // The watcher said yes to the last registration.
    bool isRegistered() const { return m_registration == Registration::registered; }

    // Offers the item to the watcher now on the bus and to every later one.
    void show();
    void setIcon(const QIcon &icon);
    void setToolTip(const QString &title);

    QString id() const { return m_id; }
    QString title() const { return m_title; }
    StatusNotifierPixmaps iconPixmaps() const { return m_iconPixmaps; }
    StatusNotifierToolTip toolTip() const;

    // The panel's click on the item.
    void activate(int x, int y);

    // The pictures the bus carries for `icon`, in the sizes panels draw.
    static StatusNotifierPixmaps pixmapsOf(const QIcon &icon);

signals:
    // The person clicked the item, at `position` on the screen (the panel's
    // word; it may be the item's corner rather than the pointer).
    void activated(const QPoint &position);
    void iconChanged();
    void toolTipChanged();
    // isTakenByWatcher() may have changed.
    void takenChanged();

private:
    enum class Registration { none, pending, registered, refused };

    StatusNotifierItem(const QDBusConnection &bus, const QString &id, const QString &title);
    void watcherAppeared();
    void watcherLeft();
    void registerWithWatcher();

    QDBusConnection m_bus;
    QString m_id;
    QString m_title;
    QString m_toolTipTitle;
    StatusNotifierPixmaps m_iconPixmaps;
    QDBusServiceWatcher *m_watcherWatch = nullptr;
    bool m_exported = false;
    bool m_shown = false;
    bool m_watcherPresent = false;
    // The bus has answered whether a watcher is there; owner changes heard
    // before are older than that answer.
    bool m_presenceAnswered = false;
    Registration m_registration = Registration::none;
    // Tells a registration's answer from the answer to an earlier one, sent to
    // a watcher that has left since.
    int m_registrationRound = 0;
};
