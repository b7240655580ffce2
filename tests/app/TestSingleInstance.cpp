#include "app/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <unistd.h>

// One instance per product folder: the first claim holds it, later ones hand
// over to it, and nothing a dead instance left behind blocks the next.
class TestSingleInstance : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_folder;

    static constexpr int patienceMs = 300;

    // Another process that holds the lock and answers nothing, as an instance
    // that hangs does; killing it is a crash.
    bool holdLockElsewhere(QProcess &holder, const QString &lockPath)
    {
        holder.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("exec 9>>\"$0\"; flock 9; echo locked; exec sleep 60"), lockPath});
        return holder.waitForReadyRead(10000) && holder.readAll().startsWith("locked");
    }

private slots:
    void init()
    {
        m_folder = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()));
        QVERIFY(QDir().mkpath(m_folder));
        qputenv("XDG_RUNTIME_DIR", m_dir.filePath(QStringLiteral("runtime")).toLocal8Bit());
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("runtime"))));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void laterLaunchesHandOverToTheFirst()
    {
        SingleInstance first(m_folder);
        QSignalSpy shown(&first, &SingleInstance::showRequested);
        QCOMPARE(first.claim(patienceMs), SingleInstance::Claim::claimed);

        for (int launch = 1; launch <= 2; ++launch) {
            SingleInstance later(m_folder);
            QCOMPARE(later.claim(patienceMs), SingleInstance::Claim::handedOver);
            QTRY_COMPARE(shown.count(), launch);
        }
    }

    // The request is taken even when it arrives while the instance is still
    // starting (its event loop not yet running) and the launch has already left.
    void aRequestWaitsForTheInstanceToListen()
    {
        SingleInstance first(m_folder);
        QSignalSpy shown(&first, &SingleInstance::showRequested);
        QCOMPARE(first.claim(patienceMs), SingleInstance::Claim::claimed);
        {
            SingleInstance later(m_folder);
            QCOMPARE(later.claim(patienceMs), SingleInstance::Claim::handedOver);
        }
        QCOMPARE(shown.count(), 0);
        QTRY_COMPARE(shown.count(), 1);
    }

    void theLockEndsWithTheInstance()
    {
        auto first = std::make_unique<SingleInstance>(m_folder);
        QCOMPARE(first->claim(patienceMs), SingleInstance::Claim::claimed);
        first.reset();
        SingleInstance next(m_folder);
        QCOMPARE(next.claim(patienceMs), SingleInstance::Claim::claimed);
    }

    void aCrashedInstanceBlocksNothing()
    {
        const QString serverName = SingleInstance::serverNameFor(m_folder);
        QProcess holder;
        QVERIFY(holdLockElsewhere(holder, m_folder + QStringLiteral("/instance.lock")));
        {
            SingleInstance blocked(m_folder);
            QCOMPARE(blocked.claim(patienceMs), SingleInstance::Claim::unreachable);
        }
        // What a killed instance leaves: its name on disk, and no process.
        QFile leftover(serverName);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        holder.kill();
        QVERIFY(holder.waitForFinished(10000));

        SingleInstance next(m_folder);
        QSignalSpy shown(&next, &SingleInstance::showRequested);
        QCOMPARE(next.claim(patienceMs), SingleInstance::Claim::claimed);
        SingleInstance later(m_folder);
        QCOMPARE(later.claim(patienceMs), SingleInstance::Claim::handedOver);
        QTRY_COMPARE(shown.count(), 1);
    }

    // A launch while the running instance quits slowly (work finishing, the
    // store closing) must not hand over to it, or nothing would be left
    // running: it waits for the lock and starts.
    void aLaunchDuringASlowQuitWaitsAndStarts()
    {
        auto first = std::make_unique<SingleInstance>(m_folder);
        QSignalSpy shown(first.get(), &SingleInstance::showRequested);
        QCOMPARE(first->claim(patienceMs), SingleInstance::Claim::claimed);
        first->prepareToQuit();

        std::atomic<int> claimed = -1;
        std::unique_ptr<QThread> launch(QThread::create([this, &claimed] {
            SingleInstance later(m_folder);
            claimed = int(later.claim(patienceMs, 20000));
        }));
        launch->start();
        // Longer than the patience with a starting instance.
        QTest::qWait(2 * patienceMs);
        const int meanwhile = claimed;
        first.reset();
        QVERIFY(launch->wait(30000));
        QCOMPARE(meanwhile, -1);
        QCOMPARE(SingleInstance::Claim(claimed.load()), SingleInstance::Claim::claimed);
        QCOMPARE(shown.count(), 0);
    }

    void withoutItsSocketALaterLaunchSaysSoAtOnce_data()
    {
        QTest::addColumn<bool>("longPath");
        // No runtime folder and a long home: the name does not fit a socket address.
        QTest::newRow("the name cannot be listened on") << true;
        QTest::newRow("the socket was removed") << false;
    }

    // A running instance that later launches cannot reach: they say so with
    // the start-up dialog at once, instead of waiting out their patience.
    void withoutItsSocketALaterLaunchSaysSoAtOnce()
    {
        QFETCH(bool, longPath);
        QString folder = m_folder;
        if (longPath) {
            qunsetenv("XDG_RUNTIME_DIR");
            folder += QLatin1Char('/') + QString(120, QLatin1Char('h'));
            QVERIFY(QDir().mkpath(folder));
        }
        SingleInstance first(folder);
        QCOMPARE(first.claim(patienceMs), SingleInstance::Claim::claimed);
        if (!longPath)
            QVERIFY(QFile::remove(first.serverName()));
        QVERIFY(!QFileInfo::exists(first.serverName()));

        const int longPatienceMs = 20000;
        QElapsedTimer waited;
        waited.start();
        SingleInstance later(folder);
        QCOMPARE(later.claim(longPatienceMs), SingleInstance::Claim::unreachable);
        QVERIFY2(waited.elapsed() < longPatienceMs / 2, qPrintable(QString::number(waited.elapsed())));
    }

    void aLockThatCannotBeMadeIsAFailure()
    {
        SingleInstance instance(m_dir.filePath(QStringLiteral("no/such/folder")));
        QCOMPARE(instance.claim(patienceMs), SingleInstance::Claim::failed);
        QVERIFY2(instance.errorString().contains(QStringLiteral("instance.lock")), qPrintable(instance.errorString()));
    }

    void theNameIsTheUsersOwn_data()
    {
        QTest::addColumn<bool>("withRuntimeFolder");
        QTest::newRow("runtime folder") << true;
        QTest::newRow("no runtime folder") << false;
    }
    void theNameIsTheUsersOwn()
    {
        QFETCH(bool, withRuntimeFolder);
        const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
        if (!withRuntimeFolder)
            qunsetenv("XDG_RUNTIME_DIR");
        const QString otherFolder = m_folder + QStringLiteral("-other");
        QVERIFY(QDir().mkpath(otherFolder));

        SingleInstance instance(m_folder);
        QCOMPARE(instance.claim(patienceMs), SingleInstance::Claim::claimed);
        const QString name = instance.serverName();
        QVERIFY2(name.startsWith(withRuntimeFolder ? runtime + QLatin1Char('/') : m_folder + QLatin1Char('/')),
                 qPrintable(name));
        const QFileInfo socket(name);
        QVERIFY(socket.exists());
        QCOMPARE(socket.ownerId(), ::getuid());
        QCOMPARE(socket.permissions()
                     & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());

        // Another product folder is another store: its instance stands apart.
        SingleInstance other(otherFolder);
        QVERIFY(other.serverName() != name);
        QCOMPARE(other.claim(patienceMs), SingleInstance::Claim::claimed);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "TestSingleInstance.moc"
