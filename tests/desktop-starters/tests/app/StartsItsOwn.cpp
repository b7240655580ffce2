#include <QProcess>

// A test that starts its desktop by itself: the check must name both starts.
class StartsItsOwn
{
    void start()
    {
        QProcess server;
        server.start(QStringLiteral("Xvfb"), {":99"});
        QProcess bus;
        bus.start("dbus-daemon", {"--session"});
    }
};
