#include "StdoutCapture.h"
#include "ThreadWaiting.h"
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

#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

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

        // Ends with this test however it ends, a time-out's kill among them.
        XDesktop::startsOnItsOwn(m_keyring);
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
    qint64 busPid() const { return m_bus.busPid(); }

private:
    QTemporaryDir m_home;
    // The bus alone: the keyring needs no display.
    XDesktop m_bus{QSize()};
    QProcess m_keyring;
};

// The answer of one call, the event loop turning until it comes.
template <typename Result, typename Call>
Result answerOf(Call call)
{
    auto got = std::make_shared<std::optional<Result>>();
    call([got](Result result) { *got = std::move(result); });
    if (!QTest::qWaitFor([&] { return got->has_value(); }, 30000))
        return std::unexpected(QStringLiteral("<no answer>"));
    return **got;
}

QString readNow(SecretStore &store, const QString &key)
{
    return answerOf<SecretStore::ReadResult>([&](auto done) { store.readSecret(key, done); })
        .value_or(QStringLiteral("<unreadable>"));
}

bool writeNow(SecretStore &store, const QString &key, const QString &value)
{
    return answerOf<SecretStore::WriteResult>([&](auto done) { store.writeSecret(key, value, done); }).has_value();
}

bool removeNow(SecretStore &store, const QString &key)
{
    return answerOf<SecretStore::WriteResult>([&](auto done) { store.removeSecret(key, done); }).has_value();
}

// Holds the session bus still for a while, as a busy machine's bus answers late;
// it lets go from a thread of its own, whatever the test's thread is doing.
class HeldBus
{
public:
    HeldBus(qint64 pid, int ms)
        : m_pid(pid_t(pid))
    {
        ::kill(m_pid, SIGSTOP);
        m_release = std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            ::kill(m_pid, SIGCONT);
        });
    }
    ~HeldBus()
    {
        m_release.join();
        ::kill(m_pid, SIGCONT);
    }

private:
    pid_t m_pid;
    std::thread m_release;
};

// The longest the thread was away from its event loop while it ran: a timer
// ticking every few milliseconds tells the gaps, each less the thread's waiting
// for a processor within it (a blocking call sleeps, and stays in).
class TurnMeter
{
public:
    TurnMeter()
    {
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_since.elapsedMs());
            m_since.start();
        });
        m_tick.start(2);
        m_since.start();
    }
    double longestMs()
    {
        m_longest = std::max(m_longest, m_since.elapsedMs());
        return m_longest;
    }

private:
    QTimer m_tick;
    OwnClock m_since;
    double m_longest = 0;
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
        using Found = std::expected<bool, QString>;
        const Found found = answerOf<Found>([&](auto done) { KeychainSecretStore::lookForSecretService(this, done); });
        QCOMPARE(found, Found(true));
        KeychainSecretStore secrets(service, m_fallback);
        QVERIFY(writeNow(secrets, QStringLiteral("a"), QStringLiteral("sk-one")));
        QCOMPARE(secrets.usesFile(), std::optional<bool>(false));
        KeychainSecretStore another(service, m_fallback);
        QCOMPARE(readNow(another, QStringLiteral("a")), QStringLiteral("sk-one"));
        QVERIFY(removeNow(secrets, QStringLiteral("a")));
        QCOMPARE(readNow(secrets, QStringLiteral("a")), QString());
        QVERIFY(!QFile::exists(m_fallback));
    }

    // A session that had no keyring wrote the key to the file; now that the
    // keyring answers, the file's key wins, moves in and leaves the file.
    void keyLeftInTheFileMovesIntoTheKeyring()
    {
        KeychainSecretStore secrets(service, m_fallback);
        QVERIFY(writeNow(secrets, QStringLiteral("b"), QStringLiteral("sk-stale")));
        QVERIFY(FileSecretStore(m_fallback).writeSecret(QStringLiteral("b"), QStringLiteral("sk-newer")));
        QVERIFY(FileSecretStore(m_fallback).writeSecret(QStringLiteral("other"), QStringLiteral("sk-other")));

        QCOMPARE(readNow(secrets, QStringLiteral("b")), QStringLiteral("sk-newer"));
        QCOMPARE(FileSecretStore(m_fallback).readSecret(QStringLiteral("b")).value_or(QStringLiteral("<unreadable>")),
                 QString());
        QCOMPARE(FileSecretStore(m_fallback).readSecret(QStringLiteral("other")).value_or(QStringLiteral("<unreadable>")),
                 QStringLiteral("sk-other"));
        QVERIFY(QFile::remove(m_fallback));
        KeychainSecretStore another(service, m_fallback);
        QCOMPARE(readNow(another, QStringLiteral("b")), QStringLiteral("sk-newer"));
    }

    void withoutSecretServiceTheFileIsUsed()
    {
        const QString path = m_session->path(QStringLiteral("no-keyring.json"));
        KeychainSecretStore secrets(service, path, [] { return false; });
        StdoutCapture console;
        QVERIFY(writeNow(secrets, QStringLiteral("c"), QStringLiteral("sk-file")));
        QCOMPARE(secrets.usesFile(), std::optional<bool>(true));
        const QString told = console.finish().join(QLatin1Char('\n'));
        QVERIFY(told.contains(QStringLiteral("No desktop keyring found; API keys are kept in ") + path));
        QVERIFY(!told.contains(QStringLiteral("sk-file")));
        QCOMPARE(FileSecretStore(path).readSecret(QStringLiteral("c")).value_or(QStringLiteral("<unreadable>")),
                 QStringLiteral("sk-file"));
        KeychainSecretStore keyring(service, m_fallback);
        QCOMPARE(readNow(keyring, QStringLiteral("c")), QString());
    }

    // On a bus that answers late, every call returns at once and the caller's
    // event loop keeps turning (a person's clicks and keys are handled) until
    // the keyring's answer comes; the first call of a store also asks the bus
    // whether a keyring is there.
    void aLateBusNeverHoldsTheCaller_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("firstCall"); // the store still has to ask the bus for a keyring
        for (const char *call : {"read", "write", "remove"}) {
            QTest::addRow("%s, first call", call) << call << true;
            QTest::addRow("%s, later call", call) << call << false;
        }
    }

    void aLateBusNeverHoldsTheCaller()
    {
        QFETCH(QString, call);
        QFETCH(bool, firstCall);
        constexpr int heldMs = 400;
        // Well under the bus's delay, well over a turn of a busy machine.
        constexpr qint64 limitMs = 150;
        KeychainSecretStore seed(service, m_fallback);
        QVERIFY(writeNow(seed, QStringLiteral("late"), QStringLiteral("sk-late")));

        KeychainSecretStore secrets(service, m_fallback);
        if (!firstCall)
            QCOMPARE(readNow(secrets, QStringLiteral("late")), QStringLiteral("sk-late"));
        auto answered = std::make_shared<std::optional<std::expected<QString, QString>>>();
        const auto told = [answered](auto result) {
            if (result)
                *answered = QStringLiteral("done");
            else
                *answered = std::unexpected(result.error());
        };
        TurnMeter meter;
        QElapsedTimer inCall;
        OwnClock ownInCall;
        {
            HeldBus held(m_session->busPid(), heldMs);
            inCall.start();
            ownInCall.start();
            if (call == QLatin1String("read"))
                secrets.readSecret(QStringLiteral("late"),
                                   [answered](SecretStore::ReadResult read) { *answered = read; });
            else if (call == QLatin1String("write"))
                secrets.writeSecret(QStringLiteral("late"), QStringLiteral("sk-later"), told);
            else
                secrets.removeSecret(QStringLiteral("late"), told);
            const double callMs = ownInCall.elapsedMs();
            QVERIFY2(callMs < limitMs,
                     qPrintable(QStringLiteral("the call took %1 ms, %2 ms more waiting for a processor")
                                    .arg(callMs)
                                    .arg(ownInCall.waitingMs())));
            QVERIFY(!answered->has_value());
            QVERIFY(QTest::qWaitFor([&] { return answered->has_value(); }, 30000));
        }
        QVERIFY2(inCall.elapsed() >= heldMs - 50, "the bus was not held");
        QVERIFY2(meter.longestMs() < limitMs,
                 qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(meter.longestMs())));
        QVERIFY2(answered->value().has_value(), qPrintable(answered->value().error()));
        const QString expected = call == QLatin1String("read") ? QStringLiteral("sk-late")
            : call == QLatin1String("write")                   ? QStringLiteral("done")
                                                               : QStringLiteral("done");
        QCOMPARE(answered->value().value(), expected);
        const QString stored = call == QLatin1String("write") ? QStringLiteral("sk-later")
            : call == QLatin1String("remove")                 ? QString()
                                                              : QStringLiteral("sk-late");
        QCOMPARE(readNow(secrets, QStringLiteral("late")), stored);
    }
};

QTEST_GUILESS_MAIN(TestKeychainSecretStore)
#include "TestKeychainSecretStore.moc"
