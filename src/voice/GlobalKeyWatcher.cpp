#include "voice/GlobalKeyWatcher.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace {
Display *display(void *d)
{
    return static_cast<Display *>(d);
}
} // namespace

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
    if (m_display)
        return {};
    // Under Wayland an X connection would see only the keys typed into other X
    // programs: that is no global listener.
    if (qgetenv("XDG_SESSION_TYPE") == "wayland" || QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return std::unexpected(QStringLiteral("the desktop runs Wayland, which lets no program watch keys globally"));
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::unexpected(QStringLiteral("there is no X display"));
    Display *opened = XOpenDisplay(nullptr);
    if (!opened)
        return std::unexpected(QStringLiteral("the X display could not be opened"));

    // Under XInput 2.0 rules the server holds raw events back while any client
    // has a grab (an open menu, a drag, a window manager's key binding), and a
    // release lost that way leaves a recording running. From 2.1 on they reach
    // the root window whatever grabs there are, so 2.2 is announced and
    // anything older refused.
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(opened, "XInputExtension", &m_opcode, &event, &error)
        || XIQueryVersion(opened, &major, &minor) != Success) {
        XCloseDisplay(opened);
        return std::unexpected(QStringLiteral("the X server has no XInput2 extension"));
    }
    if (major < 2 || (major == 2 && minor < 1)) {
        XCloseDisplay(opened);
        return std::unexpected(
            QStringLiteral("the X server offers XInput %1.%2; 2.1 or later is needed").arg(major).arg(minor));
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(opened, DefaultRootWindow(opened), &mask, 1);
    XFlush(opened);

    m_display = opened;
    m_notifier = new QSocketNotifier(ConnectionNumber(opened), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &GlobalKeyWatcher::readEvents);
    return {};
}

void GlobalKeyWatcher::close()
{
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
