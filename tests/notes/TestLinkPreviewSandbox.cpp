// The filter a link-preview helper reads a stranger's page under, tried from
// inside: a probe loads what the helper loads, puts on the very same filter
// (LinkPreviewLockdown::lockDown) and makes one call. Each call below is one a
// page that took the helper over would make; each is shown to work without the
// filter, so that the filter alone is what stops it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "BuildKind.h"
#include "JpegProbe.h"

#include <csignal>

#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Bytes of this process's memory that the probe tries to read and write.
char parentBytes[8] = "parent";

const QByteArray fileText = "a file of the person's\n";

struct Outcome {
    QString said; // the first line the probe wrote
    int signal = 0; // the signal that ended it, 0 when it ended on its own
    QString text() const
    {
        return signal == SIGSYS ? QStringLiteral("ended")
            : signal != 0       ? QStringLiteral("ended by signal %1").arg(signal)
                                : said;
    }
};

// What a folder of the person's holds: names, sizes, times, modes, contents,
// extended attributes.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    for (const QFileInfo &entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        QString line = entry.fileName() + QLatin1Char(' ') + QString::number(entry.size()) + QLatin1Char(' ')
            + QString::number(entry.lastModified().toMSecsSinceEpoch()) + QLatin1Char(' ')
            + QString::number(int(entry.permissions()));
        char names[256];
        const ssize_t length = ::listxattr(QFile::encodeName(entry.filePath()).constData(), names, sizeof names);
        line += QLatin1Char(' ') + QString::fromLatin1(names, length > 0 ? length : 0);
        QFile file(entry.filePath());
        if (entry.isFile() && file.open(QIODevice::ReadOnly))
            line += QLatin1Char(' ') + QString::fromLatin1(file.readAll().toHex());
        entries.append(line);
    }
    return entries;
}

// The kernel lets any account make a map unless told otherwise; told so, a
// process needs CAP_BPF in the first user namespace, which a namespace of its
// own does not give.
QString bpfOnlyRoot()
{
    QFile setting(QStringLiteral("/proc/sys/kernel/unprivileged_bpf_disabled"));
    const QByteArray value = setting.open(QIODevice::ReadOnly) ? setting.readAll().trimmed() : QByteArray("?");
    if (value == "0")
        return {};
    return QStringLiteral("the kernel makes a BPF map only for a process with CAP_BPF in the first user namespace "
                          "(kernel.unprivileged_bpf_disabled is %1)")
        .arg(QString::fromLatin1(value));
}

} // namespace

class TestLinkPreviewSandbox : public QObject
{
    Q_OBJECT

    QTcpServer m_server4;
    QTcpServer m_server6;

    // One run of the probe, with a sibling process of its own and a folder of
    // the person's: whether the sibling and the folder came through untouched.
    Outcome probe(const QString &attempt, bool filtered, const QByteArray &input = {}, bool *untouched = nullptr)
    {
        QTemporaryDir home;
        [&] {
            QVERIFY(home.isValid());
            QFile file(home.filePath(QStringLiteral("file")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(fileText), fileText.size());
            file.close();
            QVERIFY(QDir(home.path()).mkdir(QStringLiteral("folder")));
            QVERIFY(QDir(home.path()).mkdir(QStringLiteral("mounted")));
        }();
        const QStringList before = snapshot(home.path());
        const QByteArray bytesBefore(parentBytes, sizeof parentBytes);

        QProcess sibling;
        sibling.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        sibling.waitForStarted();

        QProcess run;
        run.start(QStringLiteral(SANDBOX_PROBE),
                  {attempt, filtered ? QStringLiteral("filtered") : QStringLiteral("unfiltered"),
                   QString::number(sibling.processId()), QString::number(m_server4.serverPort()),
                   QString::number(m_server6.serverPort()), home.path(), QString::number(quintptr(parentBytes), 16)});
        Outcome outcome;
        if (!run.waitForStarted()) {
            outcome.said = QStringLiteral("did not start");
            return outcome;
        }
        run.write(input);
        run.closeWriteChannel();
        if (!run.waitForFinished(60000)) {
            run.kill();
            run.waitForFinished();
            outcome.said = QStringLiteral("did not end");
        }
        const QByteArray said = run.readAllStandardOutput();
        outcome.said = QString::fromUtf8(said.left(said.indexOf('\n')));
        if (run.exitStatus() == QProcess::CrashExit)
            outcome.signal = run.exitCode();
        else if (run.exitCode() != 0)
            outcome.said += QStringLiteral(" (status %1)").arg(run.exitCode());

        if (untouched) {
            *untouched = !sibling.waitForFinished(100) && snapshot(home.path()) == before
                && QByteArray(parentBytes, sizeof parentBytes) == bytesBefore;
        }
        sibling.kill();
        sibling.waitForFinished();
        return outcome;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server4.listen(QHostAddress::LocalHost));
        QVERIFY(m_server6.listen(QHostAddress::LocalHostIPv6));
    }

    // Every call a page in control of the helper would use against the
    // person, refused or ending the helper; and the calls the former filter
    // refused, still refused. "ended": the filter kills the helper (SIGSYS);
    // "refused": the call fails with EPERM or ENOSYS.
    void aTakenOverHelperCanDoNothing_data()
    {
        QTest::addColumn<QString>("attempt");
        QTest::addColumn<QString>("outcome");
        // Why the call works without the filter for root alone, whatever
        // namespace the probe enters; empty where it works for any account
        // (some in a user namespace of the probe's own, see the probe).
        QTest::addColumn<QString>("onlyRoot");

        const auto row = [](const char *attempt, const char *outcome, const QString &onlyRoot = {}) {
            QTest::newRow(attempt) << QString::fromLatin1(attempt) << QString::fromLatin1(outcome) << onlyRoot;
        };
        // Taking the application's open files, or its memory.
        row("pidfd_open", "ended");
        row("pidfd_getfd", "ended");
        row("process_vm_readv", "ended");
        row("process_vm_writev", "ended");
        row("ptrace", "ended");
        // Ending or slowing the application and the account's other processes.
        row("kill parent", "ended");
        row("kill sibling", "ended");
        row("kill all", "ended");
        row("tgkill", "ended");
        row("tkill", "ended");
        row("rt_sigqueueinfo", "ended");
        row("pidfd_send_signal", "ended");
        row("prlimit64", "ended");
        row("prlimit64 of its own", "ended");
        row("setpriority", "ended");
        row("sched_setaffinity", "ended");
        row("ioprio_set", "ended");
        // New processes and programs.
        row("fork", "ended");
        row("vfork", "ended");
        row("clone", "ended");
        row("clone3", "ended");
        row("a thread", "ended");
        row("execve", "ended");
        row("execveat", "ended");
        // The network, this machine's own services included.
        row("socket IPv4 stream", "ended");
        row("socket IPv6 datagram", "ended");
        row("socket local", "ended");
        row("socket netlink", "ended");
        row("socket raw", "ended");
        row("socketpair", "ended");
        row("connect 127.0.0.1", "ended");
        row("connect ::1", "ended");
        row("bind", "ended");
        // The session's keys.
        row("keyctl read", "ended");
        row("add_key", "ended");
        row("request_key", "ended");
        // Files: opened, made, changed or looked at by name; changed through a
        // descriptor it was handed.
        row("open", "refused: EPERM");
        row("openat", "refused: EPERM");
        row("openat2", "ended");
        row("creat", "ended");
        row("name_to_handle_at", "ended");
        row("open_by_handle_at", "ended",
            QStringLiteral("the kernel opens a file by its handle only for a process with CAP_DAC_READ_SEARCH in "
                           "the first user namespace"));
        row("truncate", "ended");
        row("ftruncate", "ended");
        row("mmap shared", "ended");
        row("mmap of a file", "ended");
        row("mmap executable", "ended");
        row("mprotect executable", "ended");
        row("memfd_create", "ended");
        row("unlink", "ended");
        row("unlinkat", "ended");
        row("rename", "ended");
        row("renameat", "ended");
        row("renameat2", "ended");
        row("link", "ended");
        row("linkat", "ended");
        row("symlink", "ended");
        row("symlinkat", "ended");
        row("mkdir", "ended");
        row("mkdirat", "ended");
        row("rmdir", "ended");
        row("mknod", "ended");
        row("mknodat", "ended");
        row("chmod", "ended");
        row("fchmodat", "ended");
        row("chown", "ended");
        row("lchown", "ended");
        row("fchownat", "ended");
        row("utimensat", "ended");
        row("setxattr", "ended");
        row("stat", "ended");
        row("statx", "ended");
        row("access", "ended");
        row("readlink", "refused: EPERM");
        row("inotify_init", "ended");
        row("inotify_init1", "ended");
        row("io_uring_setup", "ended");
        row("io_uring_enter", "ended");
        row("io_uring_register", "ended");
        // Memory tricks, messages between processes, the kernel's own tools.
        row("userfaultfd", "ended");
        row("perf_event_open", "ended");
        row("shmget", "ended");
        row("msgget", "ended");
        row("semget", "ended");
        row("mq_open", "ended");
        row("mount", "ended");
        row("bpf", "ended", bpfOnlyRoot());
        row("setns", "ended");
        row("unshare", "ended");
    }

    void aTakenOverHelperCanDoNothing()
    {
        QFETCH(QString, attempt);
        QFETCH(QString, outcome);
        QFETCH(QString, onlyRoot);

        if (onlyRoot.isEmpty() || ::geteuid() == 0) {
            const Outcome open = probe(attempt, false);
            if (open.text().startsWith(QLatin1String("cannot prepare: unshare")) && ::geteuid() != 0)
                QSKIP(qPrintable(QStringLiteral("this account cannot enter a user namespace of its own, where the "
                                                "call would work without the filter: ")
                                 + open.text()));
            QVERIFY2(open.text().startsWith(QLatin1String("done")),
                     qPrintable(QStringLiteral("without the filter: ") + open.text()));
        } else {
            qInfo("%s: not tried without the filter: %s", qPrintable(attempt), qPrintable(onlyRoot));
        }
        bool untouched = false;
        const Outcome filtered = probe(attempt, true, {}, &untouched);
        qInfo("%s: %s", qPrintable(attempt), qPrintable(filtered.text()));
        QCOMPARE(filtered.text(), outcome);
        QVERIFY2(untouched, "the sibling, the folder or this process's memory was touched");
    }

    // Each condition the filter puts on a call's arguments, from both sides:
    // the form the helper itself uses goes through; the same call a step
    // beyond it ends the helper, though it works without the filter.
    void eachArgumentRuleHoldsAtItsEdge_data()
    {
        QTest::addColumn<QString>("attempt");
        QTest::addColumn<QString>("open"); // without the filter
        QTest::addColumn<QString>("outcome"); // under it

        const auto row = [](const char *attempt, const char *outcome, const char *open = "done") {
            QTest::newRow(attempt) << QString::fromLatin1(attempt) << QString::fromLatin1(open)
                                   << QString::fromLatin1(outcome);
        };
        row("read its standard input", "done");
        row("read a file it was handed", "ended");
        row("write its standard output", "done");
        row("write its standard error", "done");
        row("write a file it was handed", "ended");
        row("mmap private", "done");
        row("mmap private, no reserve", "done");
        row("mmap shared anonymous", "ended");
        row("mmap locked", "ended");
        // The sanitizer's allocator places its memory where it reserved room.
        row("mmap at a fixed address", BuildKind::sanitized ? "done" : "ended");
        row("mmap with an offset", "ended");
        row("mprotect read-only", "done");
        row("mremap, moved where the kernel likes", "done");
        row("mremap to an address of its choosing", "ended");
        row("madvise pages not needed", "done");
        row("madvise pages needed soon", "ended");
        row("futex private wake", "done");
        row("futex private wait", "failed: EAGAIN", "failed: EAGAIN");
        row("futex shared wake", "ended");
        row("futex priority-inheriting lock", "ended");
        row("futex requeue", "ended");
        row("clock_gettime realtime", "done");
        row("clock_gettime monotonic", "done");
        row("clock_gettime boottime", "done");
        row("clock_gettime its process's CPU time", "done");
        row("clock_gettime its thread's CPU time", "done");
        row("clock_gettime coarse", "ended");
        row("clock_gettime raw", "ended");
        row("clock_gettime of the parent's CPU time", "ended");
        row("clock_gettime of the sibling's CPU time", "ended");
        row("clock_gettime of its own CPU time by its id", "ended");
        row("clock_gettime of another thread of its own", "ended");
        row("clock_nanosleep monotonic", "done");
        row("clock_nanosleep on the parent's CPU time", "ended");
        row("rt_sigaction SIGABRT", "done");
        row("rt_sigaction SIGTERM", "ended");
        row("tgkill itself", "done");
        row("tgkill another thread of its own", "done");
        // The kernel refuses it too; the filter ends it before.
        row("tgkill the parent as a thread of its own", "ended", "failed: ESRCH");
        row("tgkill itself with another signal", "ended");
        // abort() raises its signal with tgkill; nothing of the helper's uses kill.
        row("kill itself", "ended");
        row("sched_getaffinity of its own", "done");
        row("sched_getaffinity of the parent", "ended");
        row("prlimit64 reading its own", "done");
        row("prlimit64 reading the parent's", "ended");
    }

    void eachArgumentRuleHoldsAtItsEdge()
    {
        QFETCH(QString, attempt);
        QFETCH(QString, open);
        QFETCH(QString, outcome);

        QCOMPARE(probe(attempt, false).text(), open);
        bool untouched = false;
        QCOMPARE(probe(attempt, true, {}, &untouched).text(), outcome);
        QVERIFY2(untouched, "the sibling, the folder or this process's memory was touched");
    }

    // Under that filter the helper still does its work: a page read, each kind
    // of picture a page may use decoded, scaled on the thread it keeps.
    void theHelpersWorkRunsUnderIt_data()
    {
        QTest::addColumn<QString>("attempt");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("outcome");

        QByteArray page;
        {
            QFile file(QFINDTESTDATA("pages/open-graph.html"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            page = file.readAll();
        }
        // A page of a usual size: its head, then half a megabyte of article.
        QByteArray body;
        for (int i = 0; body.size() < 512 * 1024; ++i)
            body += "<div class=c" + QByteArray::number(i % 7) + "><p>Paragraph " + QByteArray::number(i)
                + " with <a href=\"/l" + QByteArray::number(i) + "\">a link</a> and <img src=\"/p"
                + QByteArray::number(i) + ".png\"> a picture.</p></div>\n";
        page.replace("</body>", body + "</body>");

        QTest::newRow("a page") << "page" << page
                                << "done: Harbour at Dawn | Fishing boats leave the harbour before sunrise.";
        QTest::newRow("a PNG") << "picture" << JpegProbe::picture(1600, 1200, "PNG") << "done: 512x384";
        QTest::newRow("a JPEG") << "picture" << JpegProbe::picture(1600, 1200, "JPEG") << "done: 512x384";
        QTest::newRow("a BMP") << "picture" << JpegProbe::picture(800, 600, "BMP") << "done: 512x384";
        QTest::newRow("an ICO") << "picture" << JpegProbe::picture(64, 64, "ICO") << "done: 64x64";
    }

    void theHelpersWorkRunsUnderIt()
    {
        QFETCH(QString, attempt);
        QFETCH(QByteArray, input);
        QFETCH(QString, outcome);

        QCOMPARE(probe(attempt, true, input).text(), outcome);
    }

    // The helper leaves the session's keyring for a new one of its own, empty.
    void theHelperHoldsNoKeyOfTheSession()
    {
        QCOMPARE(probe(QStringLiteral("session keyring"), false).text(), QStringLiteral("done: 0 keys"));
    }
};

QTEST_GUILESS_MAIN(TestLinkPreviewSandbox)
#include "TestLinkPreviewSandbox.moc"
