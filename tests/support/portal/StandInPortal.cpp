// A stand-in for the desktop portal's settings on a private session bus: it
// answers Read and ReadOne for org.freedesktop.appearance color-scheme and, for
// each line "color-scheme N" on its standard input, takes the new value and
// emits SettingChanged as the portal does. It prints "ready" once it owns the
// portal's name, and "changed N" after each signal went out.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

} // namespace

class PortalSettings : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit PortalSettings(uint scheme)
        : m_scheme(scheme)
    {
    }

    void change(uint scheme)
    {
        m_scheme = scheme;
        emit SettingChanged(appearanceGroup, colorSchemeKey, QDBusVariant(QVariant::fromValue(scheme)));
    }

public slots:
    // The older call wraps the value in a second variant.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (!known(group, key))
            return {};
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(m_scheme))));
    }

    QDBusVariant ReadOne(const QString &group, const QString &key)
    {
        if (!known(group, key))
            return {};
        return QDBusVariant(QVariant::fromValue(m_scheme));
    }

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    bool known(const QString &group, const QString &key)
    {
        if (group == appearanceGroup && key == colorSchemeKey)
            return true;
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                       QStringLiteral("Requested setting not found"));
        return false;
    }

    uint m_scheme;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const uint initial = argc > 1 ? QString::fromLatin1(argv[1]).toUInt() : 0;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        say("no session bus");
        return 1;
    }
    PortalSettings settings(initial);
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        say("cannot own the portal's name: " + bus.lastError().message().toUtf8());
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&settings, &input] {
        char line[256];
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        const QStringList commands = QString::fromUtf8(line, int(n)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &command : commands) {
            const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.size() == 2 && words.first() == colorSchemeKey) {
                settings.change(words.at(1).toUInt());
                say("changed " + words.at(1).toUtf8());
            }
        }
    });
    say("ready");
    return app.exec();
}

#include "StandInPortal.moc"
