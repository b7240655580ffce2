#include "XDesktop.h"
#include "model/KeychainSecretStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString service = QStringLiteral("app.quillovane.test");

// A private session bus with an unlocked GNOME keyring on it, in a home of its
// own, so the test neither sees nor touches the user's keyring.
class KeyringSession
{
public:
    ~KeyringSession()
    {
        for (QProcess *process : {&m_keyring}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000))
                    process->kill();
                process->waitForFinished(3000);
            }
        }
    }

    // Empty when the keyring runs; else why it could not start.
    QString start()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            return QStringLiteral("gnome-keyring-daemon is not installed");
        if (!m_home.isValid())
            return QStringLiteral("no temporary folder");
        const QString runtime = m_home.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));

        if (QString failed = m_bus.startBus(); !failed.isEmpty())
            return failed;
        // Set before the first use of the session bus in this process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.busAddress().toUtf8());

        m_keyring.start(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--foreground")});
        if (!m_keyring.waitForStarted(5000))
            return QStringLiteral("gnome-keyring-daemon did not start");
        m_keyring.write("test-password");
        m_keyring.closeWriteChannel();
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
            if (bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
                return {};
            QTest::qWait(50);
        }
        return QStringLiteral("the keyring never appeared on the bus");
    }

    QString path(const QString &name) const { return m_home.filePath(name); }

private:
    QTemporaryDir m_home;
    // The bus alone: the keyring needs no display.
    XDesktop m_bus{QSize()};
    QProcess m_keyring;
};

} // namespace

// The keyring store against a real Secret Service on a private bus.
class TestKeychainSecretStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<KeyringSession> m_session;
    QString m_fallback;

private slots:
    void initTestCase()
    {
        m_session = std::make_unique<KeyringSession>();
        const QString failure = m_session->start();
        if (!failure.isEmpty())
            QSKIP(qPrintable(QStringLiteral("No Secret Service for this test: ") + failure));
        m_fallback = m_session->path(QStringLiteral("secrets.json"));
    }

    void cleanupTestCase() { m_session.reset(); }

    void keysLiveInTheKeyring()
    {
        QVERIFY(KeychainSecretStore::secretServiceOnSessionBus());
        KeychainSecretStore secrets(service, m_fallback);
        QVERIFY(!secrets.usesFile());
        QVERIFY(secrets.writeSecret(QStringLiteral("a"), QStringLiteral("sk-one")));
        QCOMPARE(
            KeychainSecretStore(service, m_fallback).readSecret(QStringLiteral("a")).value_or(QStringLiteral("<unreadable>")),
            QStringLiteral("sk-one"));
        QVERIFY(secrets.removeSecret(QStringLiteral("a")));
        QCOMPARE(secrets.readSecret(QStringLiteral("a")).value_or(QStringLiteral("<unreadable>")), QString());
        QVERIFY(!QFile::exists(m_fallback));
    }

    // A session that had no keyring wrote the key to the file; now that the
    // keyring answers, the file's key wins, moves in and leaves the file.
    void keyLeftInTheFileMovesIntoTheKeyring()
    {
        KeychainSecretStore secrets(service, m_fallback);
        QVERIFY(secrets.writeSecret(QStringLiteral("b"), QStringLiteral("sk-stale")));
        QVERIFY(FileSecretStore(m_fallback).writeSecret(QStringLiteral("b"), QStringLiteral("sk-newer")));
        QVERIFY(FileSecretStore(m_fallback).writeSecret(QStringLiteral("other"), QStringLiteral("sk-other")));

        QCOMPARE(secrets.readSecret(QStringLiteral("b")).value_or(QStringLiteral("<unreadable>")),
                 QStringLiteral("sk-newer"));
        QCOMPARE(FileSecretStore(m_fallback).readSecret(QStringLiteral("b")).value_or(QStringLiteral("<unreadable>")),
                 QString());
        QCOMPARE(FileSecretStore(m_fallback).readSecret(QStringLiteral("other")).value_or(QStringLiteral("<unreadable>")),
                 QStringLiteral("sk-other"));
        QVERIFY(QFile::remove(m_fallback));
        QCOMPARE(
            KeychainSecretStore(service, m_fallback).readSecret(QStringLiteral("b")).value_or(QStringLiteral("<unreadable>")),
            QStringLiteral("sk-newer"));
    }

    void withoutSecretServiceTheFileIsUsed()
    {
        const QString path = m_session->path(QStringLiteral("no-keyring.json"));
        KeychainSecretStore secrets(service, path, [] { return false; });
        QVERIFY(secrets.usesFile());
        QVERIFY(secrets.writeSecret(QStringLiteral("c"), QStringLiteral("sk-file")));
        QCOMPARE(FileSecretStore(path).readSecret(QStringLiteral("c")).value_or(QStringLiteral("<unreadable>")),
                 QStringLiteral("sk-file"));
        QCOMPARE(
            KeychainSecretStore(service, m_fallback).readSecret(QStringLiteral("c")).value_or(QStringLiteral("<unreadable>")),
            QString());
    }
};

QTEST_GUILESS_MAIN(TestKeychainSecretStore)
#include "TestKeychainSecretStore.moc"
