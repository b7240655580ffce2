#include "BuildKind.h"
#include "QuitTime.h"
#include "DesktopSession.h"
#include "TestHttpServer.h"

#include "app/ProcessorWaitWatcher.h"
#include "model/Store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int bigStoreNotes = 100000;
constexpr int raceRounds = 20;
// What a quit with nothing of the user's in flight may take, from the signal to
// the process's end, less the time its threads were ready but waited for a
// processor and the time this process saw the end late (QuitTime): on a machine
// whose every core is busy that says how busy the machine is, not how the
// application quits. Its own part stays under a tenth of this at a load of
// forty; a quit that waits for a page's preview or for the rest of a large
// store takes a second or more of its own.
constexpr double quitBoundMs = 300;
const QByteArray storeLine = "Store: ";

QString storePath(const QString &home)
{
    return home + QStringLiteral("/data/Quillovane/default.store");
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A store at `path` with 400 notes in it, its folder made first.
void writeNotes(const QString &path)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    auto store = Store::open(path);
    QVERIFY(store);
    QVERIFY((*store)->write([](StoreTransaction &tx) {
        for (int i = 0; i < 400; ++i)
            tx.insert(Note(QStringLiteral("note %1 ").arg(i).repeated(20), QDateTime::currentDateTime()));
    }));
}

// Whether the open file is still the one its name leads to: not deleted, not
// replaced by another.
bool isStillAt(const QFile &file)
{
    struct stat open = {};
    struct stat named = {};
    return ::fstat(file.handle(), &open) == 0 && open.st_nlink > 0
        && ::stat(QFile::encodeName(file.fileName()).constData(), &named) == 0 && named.st_ino == open.st_ino
        && named.st_dev == open.st_dev;
}

// Starts `process` as an ordinary process of this account: with no capability,
// and none regained at exec where the tests run as root.
void withoutPrivilege(QProcess &process)
{
    process.setChildProcessModifier([] {
        ::setsid();
        ::prctl(PR_SET_SECUREBITS, SECBIT_NOROOT | SECBIT_NOROOT_LOCKED);
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
        ::syscall(SYS_capset, &header, none);
    });
}

// What another ordinary process of the same account takes from `pid`: 1 its
// standard input (pidfd_getfd), 2 a read of its memory (/proc/<pid>/mem), or'd;
// -1 when it could not try. Where the tests run as root the probe drops every
// capability first and keeps the account.
int takenByTheAccount(qint64 pid)
{
    char memory[64];
    std::snprintf(memory, sizeof memory, "/proc/%lld/mem", pid);
    const pid_t probe = ::fork();
    if (probe == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capset, &header, none) != 0)
            ::_exit(255);
        const long pidfd = ::syscall(SYS_pidfd_open, pid_t(pid), 0);
        if (pidfd < 0)
            ::_exit(255);
        int taken = 0;
        if (::syscall(SYS_pidfd_getfd, int(pidfd), 0, 0) >= 0)
            taken |= 1;
        if (::open(memory, O_RDONLY | O_CLOEXEC) >= 0)
            taken |= 2;
        ::_exit(taken);
    }
    int status = 0;
    if (probe < 0 || ::waitpid(probe, &status, 0) != probe || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

// Sends SIGTERM and times the process until it is gone.
QuitTime timeQuit(QProcess &process)
{
    return QuitTime::of(process, [&process] { process.terminate(); });
}

// A desktop keyring (GNOME's Secret Service) on the desktop's bus, unlocked as
// the login unlocks it, in the given home. It can be held still, as a keyring
// that is busy or waits for its unlock prompt answers nothing; it is let go and
// ended with this object.
class KeyringOnDesktop
{
public:
    explicit KeyringOnDesktop(const DesktopSession &desktop, const QString &home)
        : m_desktop(desktop)
    {
        m_daemon.setProcessEnvironment(desktop.environment(home));
        DesktopSession::startsOnItsOwn(m_daemon);
    }
    ~KeyringOnDesktop()
    {
        letGo();
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    // Empty once the keyring answers on the bus, else why it could not start.
    QString start()
    {
        for (const char *tool : {"gnome-keyring-daemon", "dbus-send"}) {
            if (DesktopSession::tool(QLatin1String(tool)).isEmpty())
                return QLatin1String(tool) + QStringLiteral(" is not installed");
        }
        m_daemon.start(
            DesktopSession::tool(QStringLiteral("gnome-keyring-daemon")),
            {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--foreground")});
        if (!m_daemon.waitForStarted(10000))
            return QStringLiteral("gnome-keyring-daemon did not start");
        m_daemon.write("launch-password");
        m_daemon.closeWriteChannel();
        const auto onBus = [this] {
            return m_desktop
                .run(QStringLiteral("dbus-send"),
                     {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"})
                .contains(QStringLiteral("boolean true"));
        };
        if (!QTest::qWaitFor(onBus, 20000))
            return QStringLiteral("the keyring never came onto the bus");
        return {};
    }

    bool hold()
    {
        m_held = ::kill(pid_t(m_daemon.processId()), SIGSTOP) == 0;
        return m_held;
    }
    void letGo()
    {
        if (std::exchange(m_held, false))
            ::kill(pid_t(m_daemon.processId()), SIGCONT);
    }
    bool running() const { return m_daemon.state() == QProcess::Running; }

private:
    const DesktopSession &m_desktop;
    QProcess m_daemon;
    bool m_held = false;
};

} // namespace

// The real binary, launched as a person launches it from the desktop's menu: twice
// in a hurry, onto a store it cannot open, or while the desktop's keyring does
// not answer.
class TestLaunches : public QObject
{
    Q_OBJECT

    DesktopSession m_desktop;
    QTemporaryDir m_homes;
    QString m_bigHome;
    QString m_screenshots;

    // Fills the store fast: the one note there is copied `copies` times, each copy
    // with its own id, text and time, five minutes apart.
    static bool copyFirstNote(const QString &path, int copies)
    {
        const QString connection = QStringLiteral("launch-fill");
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(path);
            QSqlQuery q(db);
            QStringList columns;
            QStringList values;
            ok = db.open() && q.exec(QStringLiteral("PRAGMA table_info(\"Note\")"));
            while (ok && q.next()) {
                const QString column = q.value(1).toString();
                columns << QLatin1Char('"') + column + QLatin1Char('"');
                if (column == QLatin1String("id")) {
                    values << QStringLiteral(
                        "substr(h, 1, 8) || '-' || substr(h, 9, 4) || '-' || substr(h, 13, 4) || '-'"
                        " || substr(h, 17, 4) || '-' || substr(h, 21, 12)");
                } else if (column == QLatin1String("timestamp")) {
                    values << QStringLiteral("\"timestamp\" + i * 300000");
                } else if (column == QLatin1String("content")) {
                    values << QStringLiteral("'A note of a few words, number ' || i || '.'");
                } else {
                    values << QLatin1Char('"') + column + QLatin1Char('"');
                }
            }
            ok = ok && !columns.isEmpty()
                && q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                         "INSERT INTO \"Note\" (%2) SELECT %3 FROM "
                                         "(SELECT i, hex(randomblob(16)) AS h FROM n), "
                                         "(SELECT * FROM \"Note\" LIMIT 1)")
                              .arg(copies)
                              .arg(columns.join(QLatin1Char(',')), values.join(QLatin1Char(','))));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
        return ok;
    }

    // The store as SQLite sees it, after every instance has ended.
    void checkStore(const QString &path, int notes, const QString &round)
    {
        const QString connection = QStringLiteral("launch-check");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(path);
            QVERIFY2(db.open(), qPrintable(round));
            QSqlQuery q(db);
            QVERIFY2(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next(), qPrintable(round));
            QVERIFY2(q.value(0).toString() == QLatin1String("ok"), qPrintable(round + q.value(0).toString()));
            QVERIFY2(q.exec(QStringLiteral("PRAGMA user_version")) && q.next(), qPrintable(round));
            QCOMPARE(q.value(0).toInt(), Store::schemaVersion);
            QVERIFY2(q.exec(QStringLiteral("SELECT count(*) FROM \"Note\"")) && q.next(), qPrintable(round));
            QCOMPARE(q.value(0).toInt(), notes);
            QVERIFY2(q.exec(QStringLiteral("SELECT count(*) FROM \"SystemSetting\"")) && q.next(), qPrintable(round));
            QVERIFY2(q.value(0).toInt() <= 1, qPrintable(round));
        }
        QSqlDatabase::removeDatabase(connection);
    }

    void screenshot(const QString &name)
    {
        if (!m_screenshots.isEmpty())
            m_desktop.screenshot(m_screenshots + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private slots:
    void initTestCase()
    {
        if (const QString why = m_desktop.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_screenshots = qEnvironmentVariable("QUILLOVANE_SCREENSHOTS");

        m_bigHome = m_homes.filePath(QStringLiteral("big"));
        QVERIFY(QDir().mkpath(QFileInfo(storePath(m_bigHome)).path()));
        {
            auto store = Store::open(storePath(m_bigHome));
            QVERIFY(store.has_value());
            const QDateTime start = QDateTime::currentDateTime().addDays(-400);
            QVERIFY((*store)->insert(Note(QStringLiteral("A note of a few words, number 0."), start)));
        }
        QVERIFY(copyFirstNote(storePath(m_bigHome), bigStoreNotes - 1));
    }

    void cleanupTestCase() { m_desktop.stop(); }

    // Two launches close together, the second 0 to 0.3 s after the first: one
    // instance runs on, the other hands over and leaves without opening the
    // store. The survivor is then killed, as a crash would end it, at whatever
    // it is doing; the store stays sound and the next round starts all the same.
    void twoLaunchesLeaveOneInstance_data()
    {
        QTest::addColumn<int>("notes");
        QTest::newRow("new install") << 0;
        QTest::newRow("100,000 notes") << bigStoreNotes;
    }
    void twoLaunchesLeaveOneInstance()
    {
        QFETCH(int, notes);
        const QString home = notes ? m_bigHome : m_homes.filePath(QStringLiteral("new"));
        for (int round = 0; round < raceRounds; ++round) {
            const QString name = QStringLiteral("round %1: ").arg(round);
            if (!notes)
                QDir(home + QStringLiteral("/data")).removeRecursively();
            auto first = std::make_unique<AppRun>(m_desktop, home);
            auto second = std::make_unique<AppRun>(m_desktop, home);
            // Nothing here is found through the accessibility bus; joining it
            // only slows each start.
            for (AppRun *run : {first.get(), second.get()}) {
                QProcessEnvironment env = run->process().processEnvironment();
                env.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
                run->process().setProcessEnvironment(env);
            }
            QVERIFY(first->launch());
            QTest::qWait((round % 7) * 50);
            QVERIFY(second->launch());

            QTRY_VERIFY2_WITH_TIMEOUT(
                first->process().state() == QProcess::NotRunning || second->process().state() == QProcess::NotRunning,
                qPrintable(name + QStringLiteral("both still run; the first said: ") + QString::fromUtf8(first->output())
                           + QStringLiteral(" (") + first->whereItStands() + QStringLiteral("); the second said: ")
                           + QString::fromUtf8(second->output()) + QStringLiteral(" (") + second->whereItStands()
                           + QStringLiteral("); the lock file reads: ") + AppRun::lockWord(home)),
                15000);
            AppRun *left = first->process().state() == QProcess::NotRunning ? first.get() : second.get();
            AppRun *stays = left == first.get() ? second.get() : first.get();
            left->waitForExit(1000);
            QVERIFY2(left->process().exitStatus() == QProcess::NormalExit && left->process().exitCode() == 0,
                     qPrintable(name + QString::fromUtf8(left->output())));
            QVERIFY2(!left->output().contains(storeLine), qPrintable(name + QString::fromUtf8(left->output())));
            QVERIFY2(stays->process().state() == QProcess::Running,
                     qPrintable(name + QString::fromUtf8(stays->output())));
            QVERIFY2(stays->waitForOutput(storeLine, 15000), qPrintable(name + QString::fromUtf8(stays->output())));

            if (round == 0) {
                // Once it is up, a later launch leaves its log alone too.
                QVERIFY(stays->waitForOutput("Setting up log redirection", 15000));
                QFile log(home + QStringLiteral("/data/Quillovane/data/log/app.log"));
                QVERIFY(log.open(QIODevice::ReadOnly));
                AppRun later(m_desktop, home);
                QVERIFY(later.launch());
                QVERIFY(later.waitForExit(15000));
                QCOMPARE(later.process().exitCode(), 0);
                QVERIFY(!later.output().contains(storeLine));
                QVERIFY2(isStillAt(log), "the running instance's log was replaced");
            }
            stays->kill();
            QCOMPARE(stays->output().count(storeLine), 1);
            checkStore(storePath(home), notes, name);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // A logout's SIGTERM ends the process soon after: right after the window
    // shows, while a large store is still reading the rest of its notes, and
    // once everything has settled. Quit from the tray ends it the same way.
    void terminationEndsSoon_data()
    {
        QTest::addColumn<int>("notes");
        QTest::addColumn<int>("settleMs");
        QTest::newRow("new install, settled") << 0 << 2000;
        QTest::newRow("100,000 notes, at once") << bigStoreNotes << 0;
        QTest::newRow("100,000 notes, settled") << bigStoreNotes << 2000;
    }
    void terminationEndsSoon()
    {
        QFETCH(int, notes);
        QFETCH(int, settleMs);
        const QString home = notes ? m_bigHome : m_homes.filePath(QStringLiteral("quit"));
        // A quit slower than its bound is tried again, and fails only if it is
        // slow each time: an end that waits on something of the application's
        // does so every time, a moment of a disk others keep busy once.
        QStringList quits;
        for (int attempt = 0; attempt < QuitTime::tries; ++attempt) {
            AppRun run(m_desktop, home);
            QVERIFY(run.launch());
            QVERIFY2(run.waitForOutput("Setting up log redirection", 20000), run.output().constData());
            QTest::qWait(settleMs);
            const QuitTime quit = timeQuit(run.process());
            QVERIFY(quit.ended);
            qInfo("SIGTERM to exit: %s", qPrintable(quit.figures()));
            QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(run.process().exitCode(), 0);
            checkStore(storePath(home), notes, QString());
            quits << quit.figures();
            if (BuildKind::sanitized || quit.ownMs() < quitBoundMs)
                return;
        }
        QFAIL(qPrintable(QStringLiteral("each of %1 quits over %2 ms: ").arg(QuitTime::tries).arg(quitBoundMs)
                         + quits.join(QStringLiteral("; "))));
    }

    // SIGTERM while a link preview's helper is deep in a page made to keep its
    // parser busy for minutes: the application ends as soon as without it, and
    // the helper goes with it.
    void terminationDoesNotWaitForALinkPreview()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply("/hostile",
                        CannedReply::text("<title>Open</title>" + QByteArray("<x-y>").repeated(300000) + "<b>"
                                              + QByteArray(1150000, 'a'),
                                          "text/html"));
        // Tried again where slower than its bound, as a quit without a helper is.
        QStringList quits;
        for (int attempt = 0; attempt < QuitTime::tries; ++attempt) {
            const QString home = m_homes.filePath(QStringLiteral("preview-%1").arg(attempt));
            AppRun run(m_desktop, home);
            QVERIFY(run.launch());
            QVERIFY2(run.waitForOutput("Setting up log redirection", 20000), run.output().constData());
            QVERIFY(m_desktop.click(QStringLiteral("Message")));
            m_desktop.type(server.url(QStringLiteral("/hostile")).toString());
            m_desktop.key(QStringLiteral("Return"));
            QVERIFY(server.waitForRequests(attempt + 1, 15000));
            const auto helper = [&run]() -> qint64 {
                const QByteArray parent = QByteArray::number(run.process().processId());
                for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                    QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
                    if (!stat.open(QIODevice::ReadOnly))
                        continue;
                    const QByteArray line = stat.readAll();
                    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
                    if (fields.value(1) == parent && line.contains("(quillovane-link"))
                        return entry.toLongLong();
                }
                return 0;
            };
            QTRY_VERIFY_WITH_TIMEOUT(helper() != 0, defaultWaitMs);
            const qint64 helperPid = helper();
            QTest::qWait(500); // well into the parse

            const QuitTime quit = timeQuit(run.process());
            QVERIFY(quit.ended);
            qInfo("SIGTERM to exit with a helper parsing: %s", qPrintable(quit.figures()));
            QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(run.process().exitCode(), 0);
            // Gone with it, long before its own limits (a deadline of twelve seconds,
            // twenty-five of processor time) would end it.
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(helperPid)), 8000);
            quits << quit.figures();
            if (BuildKind::sanitized || quit.ownMs() < quitBoundMs)
                return;
        }
        QFAIL(qPrintable(QStringLiteral("each of %1 quits over %2 ms: ").arg(QuitTime::tries).arg(quitBoundMs)
                         + quits.join(QStringLiteral("; "))));
    }

    // Another process of the person's account, a link preview's helper taken
    // over by a page for one, neither takes the running application's open
    // files nor reads its memory. An ordinary process of the account is open to
    // both: the probe is shown to see them.
    void theAccountTakesNothingFromTheApplication()
    {
        QProcess ordinary;
        withoutPrivilege(ordinary);
        ordinary.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(ordinary.waitForStarted());
        const auto endIt = qScopeGuard([&ordinary] {
            ordinary.kill();
            ordinary.waitForFinished();
        });
        QCOMPARE(takenByTheAccount(ordinary.processId()), 1 | 2);

        AppRun run(m_desktop, m_homes.filePath(QStringLiteral("dumpable")));
        withoutPrivilege(run.process());
        QVERIFY(run.launch());
        QVERIFY2(run.waitForOutput("Setting up log redirection", 20000), run.output().constData());
        QCOMPARE(takenByTheAccount(run.process().processId()), 0);
        QVERIFY(run.terminate());
    }

    // A store that cannot be opened is reported where a person launching from
    // the menu sees it, and the process ends with a failure status.
    void aStoreThatCannotOpenIsShownBeforeLeaving_data()
    {
        QTest::addColumn<QString>("trouble");
        // What the person reads: what happened and what to do.
        QTest::addColumn<QStringList>("said");
        // The database's own words: in the console and the log, not in the message.
        QTest::addColumn<QString>("detail");
        const QStringList unreadable{QStringLiteral("Quillovane could not read your notes file:"),
                                     QStringLiteral("Nothing in it was changed."),
                                     QStringLiteral("The details are in the log: ")};
        const QString damaged = QStringLiteral("The file is damaged.");
        const QString restore = QStringLiteral("Restore the file from a backup, or move it to another folder");
        QTest::newRow("damaged") << QStringLiteral("damaged") << (unreadable + QStringList{damaged, restore})
                                 << QStringLiteral("not a database");
        // Its pages are read beside the building of the window, which waits
        // for their verdict: no note of it shows.
        QTest::newRow("damaged pages") << QStringLiteral("damaged pages") << (unreadable + QStringList{damaged, restore})
                                       << QStringLiteral("in database main");
        QTest::newRow("truncated") << QStringLiteral("truncated") << (unreadable + QStringList{damaged, restore})
                                   << QStringLiteral("malformed");
        QTest::newRow("locked") << QStringLiteral("locked")
                                << (unreadable + QStringList{QStringLiteral("another program may be holding it")})
                                << QStringLiteral("database is locked");
        QTest::newRow("folder cannot be made")
            << QStringLiteral("folder")
            << QStringList{QStringLiteral("Quillovane could not create the folder for your notes:")} << QString();
    }
    void aStoreThatCannotOpenIsShownBeforeLeaving()
    {
        QFETCH(QString, trouble);
        QFETCH(QStringList, said);
        QFETCH(QString, detail);
        const QString home = m_homes.filePath(QStringLiteral("trouble-") + trouble);
        const QString path = storePath(home);
        QVERIFY(QDir().mkpath(home + QStringLiteral("/data")));
        const QString connection = QStringLiteral("lock-holder");
        QSqlDatabase holder;
        QByteArray before;
        if (trouble == QLatin1String("folder")) {
            QFile inTheWay(QFileInfo(path).path());
            QVERIFY(inTheWay.open(QIODevice::WriteOnly));
        } else if (trouble == QLatin1String("damaged pages")) {
            writeNotes(path);
            if (QTest::currentTestFailed())
                return;
            // The roots of the notes table and its indexes, as a failing disk leaves them.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(4096));
            QCOMPARE(f.write(QByteArray(3 * 4096, '\0')), 3 * 4096);
            f.close();
            before = fileBytes(path);
        } else if (trouble == QLatin1String("truncated")) {
            writeNotes(path);
            if (QTest::currentTestFailed())
                return;
            // Cut short, as a copy that ran out of room leaves it.
            QVERIFY(QFile::resize(path, QFileInfo(path).size() / 3));
            before = fileBytes(path);
        } else if (trouble == QLatin1String("damaged")) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            before = QByteArray(8192, 'x');
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(before), before.size());
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY(Store::open(path).has_value());
            // Read before the lock is taken: closing any handle of the file
            // drops this process's locks on it.
            before = fileBytes(path);
            // Another program holds the file for itself, readers included.
            holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            holder.setDatabaseName(path);
            QVERIFY(holder.open());
            QSqlQuery q(holder);
            QVERIFY(q.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE held (x INTEGER)")));
        }

        AppRun run(m_desktop, home);
        // Told once notes are on the screen.
        QProcessEnvironment environment = run.process().processEnvironment();
        environment.insert(QStringLiteral("QUILLOVANE_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        run.process().setProcessEnvironment(environment);
        QVERIFY(run.launch());
        const bool shown = m_desktop.waitUntilShown(said.first(), 15000);
        screenshot(QStringLiteral("start-up-failure-") + trouble);
        const QString accessibles = m_desktop.dumpAccessibles();
        QVERIFY2(shown, qPrintable(QString::fromUtf8(run.output()) + accessibles));
        for (const QString &text : std::as_const(said))
            QVERIFY2(m_desktop.findContaining(text).has_value(), qPrintable(text + QLatin1Char('\n') + accessibles));
        if (trouble != QLatin1String("folder")) {
            // Where the file is, in the message.
            QVERIFY2(m_desktop.findContaining(path).has_value(), qPrintable(accessibles));
            QVERIFY2(!m_desktop.findContaining(detail).has_value(), qPrintable(accessibles));
        }
        // Nothing else of the application came up behind it, no note of the file before.
        QVERIFY(!run.output().contains(storeLine));
        QVERIFY2(!run.output().contains("first frame with notes"), run.output().constData());
        QVERIFY(m_desktop.click(QStringLiteral("OK"), QStringLiteral("push button")));
        QVERIFY(run.waitForExit(10000));
        QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
        QVERIFY(run.process().exitCode() != 0);
        QVERIFY2(run.output().contains(said.first().toUtf8()), run.output().constData());
        if (trouble != QLatin1String("folder")) {
            QVERIFY2(run.output().contains(detail.toUtf8()), run.output().constData());
            QFile log(home + QStringLiteral("/data/Quillovane/data/log/app.log"));
            QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
            const QByteArray logged = log.readAll();
            QVERIFY2(logged.contains(detail.toUtf8()), logged.constData());
        }

        if (holder.isOpen()) {
            QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
            holder.close();
        }
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection);
        if (trouble != QLatin1String("folder"))
            QCOMPARE(fileBytes(path), before);
    }

    // The key of an AI service is read from the desktop's keyring at every
    // launch. A keyring that does not answer, busy or waiting for its unlock
    // prompt, holds that key's reading and nothing else: the window shows
    // while it is held, and the application goes on once it answers.
    void aKeyringThatDoesNotAnswerHoldsNoWindow()
    {
        const QString home = m_homes.filePath(QStringLiteral("keyring"));
        QVERIFY(QDir().mkpath(QFileInfo(storePath(home)).path()));
        {
            auto store = Store::open(storePath(home));
            QVERIFY(store.has_value());
            AIServiceInstance service(AIServiceProvider::openAI, std::nullopt, std::nullopt, QString());
            service.isDefault = true;
            // The row alone: the launch asks the keyring for its key.
            service.apiKeyUnread = true;
            QVERIFY((*store)->insert(service));
        }
        KeyringOnDesktop keyring(m_desktop, home);
        if (const QString why = keyring.start(); !why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("No desktop keyring for this test: ") + why));

        QVERIFY(keyring.hold());
        AppRun run(m_desktop, home);
        QVERIFY(run.launch());
        // Far longer than a launch takes on a busy machine, even in an instrumented
        // build, and still short of the 25 seconds after which a call to the held
        // keyring would give up and a window that waited for it would show too.
        const bool shown = QTest::qWaitFor(
            [&] { return !m_desktop.visibleWindows(QStringLiteral("Quillovane$")).isEmpty(); }, 23000);
        screenshot(QStringLiteral("keyring-held"));
        QVERIFY2(shown,
                 qPrintable(QStringLiteral("no window while the keyring was held; the application said: ")
                            + QString::fromUtf8(run.output())));
        keyring.letGo();
        QVERIFY(keyring.running());
        QVERIFY2(run.waitForOutput("Setting up log redirection", 20000), run.output().constData());
        QVERIFY2(run.terminate(), run.output().constData());
        QVERIFY2(!run.output().contains("Error reading the API key"), run.output().constData());
    }
};

QTEST_GUILESS_MAIN(TestLaunches)
#include "TestLaunches.moc"
