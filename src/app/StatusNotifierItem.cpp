#include "app/StatusNotifierItem.h"

#include "app/StatusNotifierItemAdaptor.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

#include <array>

namespace {

// The sizes panels draw items at; a panel picks the nearest and scales it.
constexpr std::array iconSizes{16, 22, 24, 32, 48};

void registerBusTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<StatusNotifierPixmap>();
        qDBusRegisterMetaType<StatusNotifierPixmaps>();
        qDBusRegisterMetaType<StatusNotifierToolTip>();
        return true;
    }();
    (void)registered;
}

} // namespace

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierPixmap &pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierToolTip &toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.iconPixmaps << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierToolTip &toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.iconPixmaps >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

StatusNotifierItem::StatusNotifierItem(const QDBusConnection &bus, const QString &id, const QString &title)
    : m_bus(bus)
    , m_id(id)
    , m_title(title)
    , m_toolTipTitle(title)
{
}

StatusNotifierItem *StatusNotifierItem::create(const QDBusConnection &bus, const QString &id, const QString &title,
                                               QThread *home)
{
    if (!bus.isConnected() || !bus.interface())
        return nullptr;
    registerBusTypes();
    auto *item = new StatusNotifierItem(bus, id, title);
    new StatusNotifierItemAdaptor(item);
    // Exporting is the connection's own bookkeeping: nothing goes over the bus.
    item->m_exported = item->m_bus.registerObject(QString::fromLatin1(itemPath), item);
    if (!item->m_exported) {
        delete item;
        return nullptr;
    }
    // Followed before the question is asked: a watcher that comes or goes while
    // the answer travels is heard all the same.
    item->m_watcherWatch = new QDBusServiceWatcher(QString::fromLatin1(watcherService), item->m_bus,
                                                   QDBusServiceWatcher::WatchForOwnerChange, item);
    connect(item->m_watcherWatch, &QDBusServiceWatcher::serviceOwnerChanged, item,
            [item](const QString &, const QString &, const QString &newOwner) {
                if (!item->m_presenceAnswered)
                    return;
                if (newOwner.isEmpty())
                    item->watcherLeft();
                else
                    item->watcherAppeared();
            });
    item->m_watcherPresent = item->m_bus.interface()->isServiceRegistered(QString::fromLatin1(watcherService));
    // A change the bus told before its answer is older than the answer, though
    // it reaches the item after it: it waits in the watcher's queue, where the
    // bus put it while this thread waited. Only what comes after this mark is news.
    QMetaObject::invokeMethod(
        item->m_watcherWatch, [item] { item->m_presenceAnswered = true; }, Qt::QueuedConnection);
    item->moveToThread(home);
    return item;
}

StatusNotifierItem::~StatusNotifierItem()
{
    // The watcher drops the item when this process leaves the bus.
    if (m_exported)
        m_bus.unregisterObject(QString::fromLatin1(itemPath));
}

void StatusNotifierItem::show()
{
    if (m_shown)
        return;
    m_shown = true;
    if (m_watcherPresent)
        registerWithWatcher();
}

void StatusNotifierItem::setIcon(const QIcon &icon)
{
    m_iconPixmaps = pixmapsOf(icon);
    emit iconChanged();
}

void StatusNotifierItem::setToolTip(const QString &title)
{
    if (title == m_toolTipTitle)
        return;
    m_toolTipTitle = title;
    emit toolTipChanged();
}

StatusNotifierToolTip StatusNotifierItem::toolTip() const
{
    StatusNotifierToolTip toolTip;
    toolTip.title = m_toolTipTitle;
    return toolTip;
}

void StatusNotifierItem::activate(int x, int y)
{
    emit activated(QPoint(x, y));
}

StatusNotifierPixmaps StatusNotifierItem::pixmapsOf(const QIcon &icon)
{
    StatusNotifierPixmaps pixmaps;
    if (icon.isNull())
        return pixmaps;
    for (const int size : iconSizes) {
        const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        StatusNotifierPixmap pixmap;
        pixmap.width = image.width();
        pixmap.height = image.height();
        pixmap.bytes.resize(qsizetype(image.width()) * image.height() * 4);
        auto *out = reinterpret_cast<uchar *>(pixmap.bytes.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, out += 4)
                qToBigEndian<quint32>(line[x], out);
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

void StatusNotifierItem::watcherAppeared()
{
    m_watcherPresent = true;
    // A watcher that took another's place knows nothing of the item yet.
    if (m_shown)
        registerWithWatcher();
    else
        emit takenChanged();
}

void StatusNotifierItem::watcherLeft()
{
    m_watcherPresent = false;
    m_registration = Registration::none;
    ++m_registrationRound;
    emit takenChanged();
}

void StatusNotifierItem::registerWithWatcher()
{
    const int round = ++m_registrationRound;
    m_registration = Registration::pending;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(watcherService), QString::fromLatin1(watcherPath), QString::fromLatin1(watcherService),
        QStringLiteral("RegisterStatusNotifierItem"));
    // The connection's own name: the watcher finds the item at its usual path
    // there and drops it when the process leaves the bus. A well-known name of
    // our own would first have to be asked of the bus.
    call << m_bus.baseService();
    auto *answer = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, round](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        if (round != m_registrationRound)
            return;
        m_registration = finished->isError() ? Registration::refused : Registration::registered;
        emit takenChanged();
    });
    emit takenChanged();
}
