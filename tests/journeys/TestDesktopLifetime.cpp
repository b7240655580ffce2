#include "DesktopSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// However a test program ends, the desktop it started ends with it: a server,
// bus or daemon left behind would run beside every test that follows, on a
// machine the tests judge for its stalls. The program here is killed while its
// whole desktop is up, and the test looks at every process that descended from
// it, wherever it went: as a subreaper, this test inherits the orphans.

namespace {

const char *childVariable = "QUILLOVANE_DESKTOP_LIFETIME_CHILD";

// The child: the whole desktop up, said once, then nothing until a signal ends it.
int runDesktopUntilKilled()
{
    DesktopSession session;
    QString why = session.start();
    if (why.isEmpty())
        why = session.startSound();
    if (!why.isEmpty()) {
        std::fprintf(stdout, "failed: %s\n", qPrintable(why));
        return 2;
    }
    std::fprintf(stdout, "up\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

struct Task {
    pid_t parent = 0;
    char state = '?';
    QString name;
};

QHash<pid_t, Task> processes()
{
    QHash<pid_t, Task> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() < 2)
            continue;
        found.insert(pid,
                     {pid_t(rest.at(1).toInt()), rest.at(0).at(0),
                      QString::fromLocal8Bit(line.mid(open + 1, close - open - 1))});
    }
    return found;
}

// Every living process below this one; the zombies among its own children are
// reaped on the way.
QStringList descendants()
{
    const pid_t self = ::getpid();
    QHash<pid_t, Task> all = processes();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it->parent == self && it->state == 'Z')
            ::waitpid(it.key(), nullptr, WNOHANG);
    }
    all = processes();
    QStringList living;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it->state == 'Z')
            continue;
        pid_t above = it->parent;
        for (int depth = 0; above > 1 && above != self && depth < 64; ++depth)
            above = all.value(above).parent;
        if (above == self)
            living << QStringLiteral("%1 (%2)").arg(it->name).arg(it.key());
    }
    living.sort();
    return living;
}

} // namespace

class TestDesktopLifetime : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0); }

    // What a failed row found still running goes now, not beside the next tests.
    void cleanup()
    {
        for (const QString &left : descendants())
            ::kill(pid_t(left.section(QLatin1Char('('), -1).chopped(1).toInt()), SIGKILL);
    }

    void nothingOutlivesItsTest_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("killed") << int(SIGKILL);
        QTest::newRow("terminated") << int(SIGTERM);
        QTest::newRow("hung up") << int(SIGHUP);
    }

    void nothingOutlivesItsTest()
    {
        QFETCH(int, signal);
        QVERIFY2(descendants().isEmpty(), qPrintable(descendants().join(QStringLiteral(", "))));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(childVariable), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(10000));
        QByteArray said;
        QElapsedTimer waited;
        waited.start();
        while (!said.contains('\n') && child.state() == QProcess::Running && waited.elapsed() < 120000) {
            child.waitForReadyRead(100);
            said += child.readAllStandardOutput();
        }
        QVERIFY2(said.startsWith("up\n"), said.constData());
        const QStringList whileUp = descendants();
        // The program, its server, bus, window manager, tray, accessibility bus
        // and sound server.
        QVERIFY2(whileUp.size() >= 7, qPrintable(whileUp.join(QStringLiteral(", "))));

        ::kill(pid_t(child.processId()), signal);
        QVERIFY(child.waitForFinished(10000));

        QStringList left = descendants();
        waited.restart();
        while (!left.isEmpty() && waited.elapsed() < 15000) {
            QThread::msleep(50);
            left = descendants();
        }
        QVERIFY2(left.isEmpty(),
                 qPrintable(QStringLiteral("still running 15 s after the test ended: ") + left.join(QStringLiteral(", "))
                            + QStringLiteral("; while it ran: ") + whileUp.join(QStringLiteral(", "))));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childVariable)) {
        QCoreApplication app(argc, argv);
        return runDesktopUntilKilled();
    }
    QCoreApplication app(argc, argv);
    TestDesktopLifetime test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestDesktopLifetime.moc"
