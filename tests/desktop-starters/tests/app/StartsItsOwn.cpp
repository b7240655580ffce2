#include <QProcess>

// A test that starts its desktop by itself, by names and paths: the check names each.
class StartsItsOwn
{
    void start()
    {
        QProcess server;
        server.start(QStringLiteral("Xvfb"), {":99"});
        QProcess bus;
        bus.start("dbus-daemon", {"--session"});
        QProcess named;
        named.start(QStringLiteral("/usr/bin/Xvfb"), {":98"});
        named.start("../bin/openbox", {});
    }
};
