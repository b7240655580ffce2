#include "DesktopSession.h"
#include "LaunchStores.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

using namespace LaunchStores;

namespace {

constexpr int raceRounds = 20;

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

} // namespace

// The real binary launched twice in a hurry, as a person launches it from the
// desktop's menu. A program of its own, so that its rounds run beside the other
// launch tests.
class TestLaunchRaces : public QObject
{
    Q_OBJECT

    DesktopSession m_desktop;
    QTemporaryDir m_homes;
    QString m_bigHome;

private slots:
    void initTestCase()
    {
        if (const QString why = m_desktop.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_bigHome = m_homes.filePath(QStringLiteral("big"));
        QVERIFY(makeBigStore(m_bigHome));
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

            QTRY_VERIFY2_WITH_TIMEOUT(first->process().state() == QProcess::NotRunning
                                          || second->process().state() == QProcess::NotRunning,
                                      qPrintable(name + QStringLiteral("both still run")), 15000);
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
};

QTEST_GUILESS_MAIN(TestLaunchRaces)
#include "TestLaunchRaces.moc"
