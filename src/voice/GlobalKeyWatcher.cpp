#include "voice/GlobalKeyWatcher.h"

#include <QGuiApplication>
#include <QMutex>
#include <QSocketNotifier>

#include <thread>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace {
Display *display(void *d)
{
    return static_cast<Display *>(d);
}

struct Connection {
    Display *display = nullptr;
    int opcode = 0;
    QString failure;
};

Connection connectToDisplay(const QByteArray &name)
{
    Display *opened = XOpenDisplay(name.constData());
    if (!opened)
        return {.failure = QStringLiteral("the X display could not be opened")};

    // Under XInput 2.0 rules the server holds raw events back while any client
    // has a grab (an open menu, a drag, a window manager's key binding), and a
    // release lost that way leaves a recording running. From 2.1 on they reach
    // the root window whatever grabs there are, so 2.2 is announced and
    // anything older refused.
    int opcode = 0;
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(opened, "XInputExtension", &opcode, &event, &error)
        || XIQueryVersion(opened, &major, &minor) != Success) {
        XCloseDisplay(opened);
        return {.failure = QStringLiteral("the X server has no XInput2 extension")};
    }
    if (major < 2 || (major == 2 && minor < 1)) {
        XCloseDisplay(opened);
        return {
            .failure = QStringLiteral("the X server offers XInput %1.%2; 2.1 or later is needed").arg(major).arg(minor)};
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(opened, DefaultRootWindow(opened), &mask, 1);
    // The keyboard map is fetched at the first lookup: fetched here, that
    // round trip is not made on the GUI thread at the first press.
    int firstKeycode = 0;
    int lastKeycode = 0;
    XDisplayKeycodes(opened, &firstKeycode, &lastKeycode);
    XkbKeycodeToKeysym(opened, KeyCode(firstKeycode), 0, 0);
    XFlush(opened);
    return {.display = opened, .opcode = opcode, .failure = {}};
}
} // namespace

// Shared by the watcher and the thread that connects: whichever of the two
// finishes last closes a connection the other no longer wants.
struct GlobalKeyWatcher::Opening {
    QMutex mutex;
    bool abandoned = false;
    Connection result;
};

GlobalKeyWatcher::GlobalKeyWatcher(QObject *parent)
    : QObject(parent)
{
}

GlobalKeyWatcher::~GlobalKeyWatcher()
{
    close();
}

std::expected<void, QString> GlobalKeyWatcher::open()
{
    if (m_display || m_opening)
        return {};
    // Under Wayland an X connection would see only the keys typed into other X
    // programs: that is no global listener.
    if (qgetenv("XDG_SESSION_TYPE") == "wayland" || QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return std::unexpected(QStringLiteral("the desktop runs Wayland, which lets no program watch keys globally"));
    // Read here: the environment is no thread's to read while another may change it.
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty())
        return std::unexpected(QStringLiteral("there is no X display"));

    auto opening = std::make_shared<Opening>();
    m_opening = opening;
    // Detached, so that a server that never answers holds neither the window
    // nor the quit.
    std::thread([opening, name, receiver = this] {
        Connection connection = connectToDisplay(name);
        QMutexLocker lock(&opening->mutex);
        if (opening->abandoned) {
            if (connection.display)
                XCloseDisplay(connection.display);
            return;
        }
        opening->result = connection;
        // The watcher is alive here: closing it takes this lock first, and its
        // destruction drops the event posted now.
        QMetaObject::invokeMethod(
            receiver, [receiver, opening] { receiver->finishOpening(opening); }, Qt::QueuedConnection);
    }).detach();
    return {};
}

void GlobalKeyWatcher::finishOpening(const std::shared_ptr<Opening> &opening)
{
    if (opening != m_opening)
        return; // closed meanwhile; close() took care of the connection
    Connection connection;
    {
        QMutexLocker lock(&opening->mutex);
        connection = std::exchange(opening->result, {});
    }
    m_opening.reset();
    if (!connection.display) {
        emit unavailable(connection.failure);
        return;
    }
    m_display = connection.display;
    m_opcode = connection.opcode;
    m_notifier = new QSocketNotifier(ConnectionNumber(connection.display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &GlobalKeyWatcher::readEvents);
    emit opened();
}

void GlobalKeyWatcher::close()
{
    if (m_opening) {
        QMutexLocker lock(&m_opening->mutex);
        m_opening->abandoned = true;
        if (m_opening->result.display)
            XCloseDisplay(std::exchange(m_opening->result.display, nullptr));
        lock.unlock();
        m_opening.reset();
    }
    if (!m_display)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    XCloseDisplay(display(m_display));
    m_display = nullptr;
}

void GlobalKeyWatcher::readEvents()
{
    Display *d = display(m_display);
    while (d && XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        XGenericEventCookie *cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_opcode || !XGetEventData(d, cookie))
            continue;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto *raw = static_cast<const XIRawEvent *>(cookie->data);
            const KeySym keysym = XkbKeycodeToKeysym(d, KeyCode(raw->detail), 0, 0);
            const bool pressed = cookie->evtype == XI_RawKeyPress;
            XFreeEventData(d, cookie);
            emit keyEvent(keysym, pressed);
            d = display(m_display); // a receiver may have closed the watcher
            continue;
        }
        XFreeEventData(d, cookie);
    }
}
