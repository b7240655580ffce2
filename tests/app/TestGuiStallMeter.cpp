#include "app/GuiStallMeter.h"
#include "app/KernelFigures.h"
#include "app/ProcessorWaitWatcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <sched.h>
#include <thread>
#include <vector>

// The meter sees a blocked event loop as one long gap, and tells each new longest
// gap as it happens, so that a process killed later has already reported it.
class TestGuiStallMeter : public QObject
{
    Q_OBJECT

    // How long the calling thread has waited for a processor so far, by the kernel.
    static double threadWaitingMs()
    {
        std::ifstream file("/proc/thread-self/schedstat");
        double runningNs = 0;
        double waitingNs = 0;
        file >> runningNs >> waitingNs;
        return waitingNs / 1e6;
    }

    static double threadCpuMs()
    {
        timespec now = {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

    // The processor the caller is on now, alone.
    static cpu_set_t processorNow()
    {
        cpu_set_t processor;
        CPU_ZERO(&processor);
        CPU_SET(sched_getcpu(), &processor);
        return processor;
    }

    // A thread that never sleeps, kept to one processor.
    struct Rival {
        cpu_set_t processor;
        std::atomic<bool> spinning = true;
        std::atomic<bool> pinned = false;
        std::thread thread;

        // Returns once the rival is on its processor: a look at the threads' whereabouts
        // taken after that finds it where it stays.
        explicit Rival(const cpu_set_t &on = processorNow())
            : processor(on)
        {
            thread = std::thread([this] {
                pthread_setaffinity_np(pthread_self(), sizeof processor, &processor);
                pinned = true;
                while (spinning) {}
            });
            while (!pinned)
                std::this_thread::yield();
        }
        // The processor time the rival has had so far.
        double cpuMs()
        {
            clockid_t clock;
            timespec now = {};
            if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &now) != 0)
                return 0;
            return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
        }
        ~Rival()
        {
            spinning = false;
            thread.join();
        }
    };

    // A process that never sleeps, kept to one processor: the machine's load, not
    // the application's.
    struct RivalProcess {
        pid_t pid = -1;

        explicit RivalProcess(const cpu_set_t &on)
        {
            pid = ::fork();
            if (pid == 0) {
                sched_setaffinity(0, sizeof on, &on);
                for (;;) {}
            }
        }
        // Ends it without waiting: on a busy machine a process kept to one
        // processor may take long to die, and the wait would be a stall of the
        // test's own beside the one it measures.
        void stop()
        {
            if (pid > 0)
                ::kill(pid, SIGKILL);
        }
        ~RivalProcess()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    };

    // Rivals kept to some processors: threads of the application's own, or other
    // processes.
    struct Rivals {
        std::vector<std::unique_ptr<Rival>> threads;
        std::vector<std::unique_ptr<RivalProcess>> processes;

        Rivals(int count, bool ownThreads, const cpu_set_t &on)
        {
            for (int i = 0; i < count; ++i) {
                if (ownThreads)
                    threads.push_back(std::make_unique<Rival>(on));
                else
                    processes.push_back(std::make_unique<RivalProcess>(on));
            }
        }
        // The processor time the application's own rivals have had so far.
        double ownRanMs() const
        {
            double ran = 0;
            for (const auto &rival : threads)
                ran += rival->cpuMs();
            return ran;
        }
    };

    // A process the thread asks and waits on, as a GUI thread waits on the X
    // server at a synchronous request: each request costs it `ms` of processor
    // time before it answers, on the one processor it is kept to. Held by
    // another (as a window manager holds the X server while it takes on a
    // window), it passes each request on and sleeps until that one answers.
    struct AskedServer {
        pid_t pid = -1;
        int requests[2] = {-1, -1};
        int answers[2] = {-1, -1};

        explicit AskedServer(const cpu_set_t &on, AskedServer *heldBy = nullptr)
        {
            if (::pipe(requests) != 0 || ::pipe(answers) != 0)
                return;
            pid = ::fork();
            if (pid == 0) {
                sched_setaffinity(0, sizeof on, &on);
                int ms = 0;
                while (::read(requests[0], &ms, sizeof ms) == sizeof ms) {
                    if (heldBy) {
                        if (!heldBy->ask(ms) || ::write(answers[1], &ms, sizeof ms) != sizeof ms)
                            break;
                        continue;
                    }
                    timespec from = {};
                    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &from);
                    for (timespec now = from;
                         (now.tv_sec - from.tv_sec) * 1000 + (now.tv_nsec - from.tv_nsec) / 1000000 < ms;)
                        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
                    if (::write(answers[1], &ms, sizeof ms) != sizeof ms)
                        break;
                }
                ::_exit(0);
            }
        }
        bool ask(int ms)
        {
            int answer = 0;
            return ::write(requests[1], &ms, sizeof ms) == sizeof ms
                && ::read(answers[0], &answer, sizeof answer) == sizeof answer;
        }
        // Its running and its waiting for a processor so far.
        std::pair<double, double> clocksMs() const
        {
            std::ifstream file("/proc/" + std::to_string(pid) + "/schedstat");
            double runningNs = 0;
            double waitingNs = 0;
            file >> runningNs >> waitingNs;
            return {runningNs / 1e6, waitingNs / 1e6};
        }
        ~AskedServer()
        {
            for (int fd : {requests[0], requests[1], answers[0], answers[1]})
                if (fd >= 0)
                    ::close(fd);
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    };

    // One request the thread holds on the server, as the watcher sees it, with the
    // clocks of `kept` (the process kept from a processor: the server, or the
    // manager that holds it) around it.
    struct Held {
        bool answered = false;
        double heldMs = 0;
        double leftOutMs = 0;
        double threadWaitedMs = 0;
        double ownRivalsRanMs = 0;
        double keptRanMs = 0;
        double keptWaitedMs = 0;
        double serverWaitedMs = 0;
        ProcessorWaitWatcher::Meanwhile meanwhile;
        double toldMs() const { return heldMs - leftOutMs; }
    };
    static Held holdOnServer(ProcessorWaitWatcher &watcher, AskedServer &server, const AskedServer &kept,
                             const Rivals &rivals, int ms)
    {
        Held held;
        const double rivalsBefore = rivals.ownRanMs();
        const auto [keptRanBefore, keptWaitedBefore] = kept.clocksMs();
        const double serverWaitedBefore = server.clocksMs().second;
        const double waitingBefore = threadWaitingMs();
        watcher.turned();
        QElapsedTimer holding;
        holding.start();
        held.answered = server.ask(ms);
        held.leftOutMs = double(watcher.turned().count()) / 1e6;
        held.heldMs = double(holding.nsecsElapsed()) / 1e6;
        const auto [keptRanAfter, keptWaitedAfter] = kept.clocksMs();
        held.keptRanMs = keptRanAfter - keptRanBefore;
        held.keptWaitedMs = keptWaitedAfter - keptWaitedBefore;
        held.serverWaitedMs = server.clocksMs().second - serverWaitedBefore;
        held.threadWaitedMs = threadWaitingMs() - waitingBefore;
        held.ownRivalsRanMs = rivals.ownRanMs() - rivalsBefore;
        held.meanwhile = watcher.lastMeanwhile();
        return held;
    }

    // The process's threads by id.
    static QSet<int> threadIds()
    {
        QSet<int> ids;
        for (const QString &name : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            ids.insert(name.toInt());
        return ids;
    }

    static void turnLoop(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // Turns a watcher by hand as a thread's event loop would, every half millisecond.
    static void turnWatcher(ProcessorWaitWatcher &watcher, int ms)
    {
        QElapsedTimer turning;
        turning.start();
        while (turning.elapsed() < ms) {
            watcher.turned();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    // The times a thread has gone to sleep of its own accord.
    static qint64 sleepsOf(int tid)
    {
        std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                return std::stoll(line.substr(line.find(':') + 1));
        }
        return -1;
    }

    // Turns the loop until the meter's watcher has taken a look at the threads'
    // whereabouts after this call began, and handed it over. While the loop turns,
    // the watcher wakes every few milliseconds and looks at most every 20 ms: a
    // wake 20 ms or more after the start looks, or comes after a look that did.
    // Each wake's work ends with a sleep of its own, so the second sleep after that
    // moment ends a wake that began after it. On a busy machine the watcher may
    // wait long for a processor; a baseline from before the threads took their
    // places would count their running as the watched thread's own waiting.
    static bool watcherLookedAfresh(int watcher)
    {
        turnLoop(25);
        const qint64 sleepsThen = sleepsOf(watcher);
        QElapsedTimer waited;
        waited.start();
        while (sleepsOf(watcher) < sleepsThen + 2) {
            if (sleepsThen < 0 || waited.elapsed() > defaultWaitMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

private slots:
    void blockedLoopIsToldAsItHappens()
    {
        GuiStallMeter meter;
        QSignalSpy grew(&meter, &GuiStallMeter::longestStallGrew);
        meter.start();
        turnLoop(30);
        // Far above anything a loaded machine adds to a turn, so the figures below
        // cannot be another gap's.
        QThread::msleep(400);
        turnLoop(30);

        // Told before the meter stops, as a killed process would have printed it.
        QVERIFY(!grew.isEmpty());
        const double told = grew.last().at(0).toDouble();
        QVERIFY2(told + grew.last().at(1).toDouble() >= 395, qPrintable(QString::number(told)));
        QVERIFY(meter.longestStallMs() >= told && meter.longestStallMs() < told + 1);
        // Each figure told has passed a further whole millisecond: 5.9 ms then 6.1 ms.
        double previous = 0;
        for (const QList<QVariant> &signal : std::as_const(grew)) {
            QVERIFY2(qint64(signal.at(0).toDouble()) > qint64(previous) || previous == 0,
                     qPrintable(QStringLiteral("%1 ms after %2 ms").arg(signal.at(0).toDouble()).arg(previous)));
            previous = signal.at(0).toDouble();
        }

        // A shorter block later is no new longest stall.
        const qsizetype toldBefore = grew.size();
        QThread::msleep(20);
        turnLoop(30);
        meter.stop();
        QCOMPARE(grew.size(), toldBefore);
        QVERIFY(meter.longestStallMs() < told + 1);
    }

    void resetForgetsEarlierStalls()
    {
        GuiStallMeter meter;
        QSignalSpy grew(&meter, &GuiStallMeter::longestStallGrew);
        meter.start();
        QThread::msleep(400);
        turnLoop(20);
        meter.reset();
        turnLoop(20);
        QVERIFY2(meter.longestStallMs() < 395, qPrintable(QString::number(meter.longestStallMs())));
        // A stall after the reset is told again even though it is shorter than the forgotten one.
        grew.clear();
        QThread::msleep(150);
        turnLoop(20);
        QVERIFY(!grew.isEmpty());
        QVERIFY(grew.last().at(0).toDouble() + grew.last().at(1).toDouble() >= 145);
        meter.stop();
    }

    // A benchmark's own look between two turns (it reads the screen's pixels) is
    // no part of the application's stall: the time it took comes off the gap it
    // fell in, open or ended, and off no later one.
    void timeLeftOutComesOffItsGapOnly()
    {
        GuiStallMeter meter;
        meter.start();
        turnLoop(20);
        QThread::msleep(300);
        meter.leaveOut(std::chrono::milliseconds(200));
        // On a loaded machine the wake from a sleep waits for a processor, which
        // the meter leaves out too and tells beside.
        const auto told = [&] { return meter.longestStallMs() + meter.longestStallWaitingMs(); };
        const auto inBounds = [&] { return told() >= 95 && meter.longestStallMs() < 200; };
        QVERIFY2(inBounds(), qPrintable(QString::number(told())));
        turnLoop(20);
        QVERIFY2(inBounds(), qPrintable(QString::number(told())));
        QThread::msleep(150);
        turnLoop(20);
        meter.stop();
        QVERIFY2(told() >= 145, qPrintable(QString::number(told())));
    }

    // A stall in which the thread ran busy: the time it ran counts, and so does the
    // time it was kept from a processor by the process's own threads; only the time
    // other processes kept it waiting is left out, and told beside. Alone, it ran
    // the whole stall and the figure is all of it; behind one rival process it ran
    // half; behind three it mostly waited, which is where taking off the time it ran
    // instead of the time it waited would read three times too much. Behind three
    // threads of its own it waited just as long, and that waiting is its own: eight
    // transcription threads that starve the window are no busy machine.
    // Four threads of its own busy on another processor keep it from nothing: the
    // waiting behind other processes is still left out, also when the meter's
    // watcher, itself kept from a processor, took no look during the stall; and
    // unwatched, the waiting behind its own threads still counts.
    void waitingForAProcessorIsLeftOut_data()
    {
        QTest::addColumn<int>("rivals");
        QTest::addColumn<bool>("ownThreads");
        QTest::addColumn<bool>("busyElsewhere"); // four threads of its own on another processor
        QTest::addColumn<bool>("watcherKeptAway"); // the watcher left no processor time there
        QTest::newRow("alone") << 0 << false << false << false;
        QTest::newRow("behind one other process") << 1 << false << false << false;
        QTest::newRow("behind three other processes") << 3 << false << false << false;
        QTest::newRow("behind three threads of its own") << 3 << true << false << false;
        QTest::newRow("behind three other processes, its threads busy elsewhere") << 3 << false << true << false;
        QTest::newRow("behind three other processes, unwatched, its threads busy elsewhere")
            << 3 << false << true << true;
        QTest::newRow("behind three threads of its own, unwatched") << 3 << true << true << true;
    }
    void waitingForAProcessorIsLeftOut()
    {
        QFETCH(int, rivals);
        QFETCH(bool, ownThreads);
        QFETCH(bool, busyElsewhere);
        QFETCH(bool, watcherKeptAway);
        const QSet<int> threadsBefore = threadIds();
        GuiStallMeter meter;
        meter.start();
        if (!meter.leavesOutProcessorWaiting())
            QSKIP("the kernel does not tell how long a thread waited for a processor");
        // The meter's sleepers, one per processor, start with it; its watcher is the one named so.
        QSet<int> watcher;
        for (const int tid : threadIds() - threadsBefore) {
            std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name == "stall-watcher")
                watcher.insert(tid);
        }
        turnLoop(30);

        // With rivals, this thread and they share one processor; the meter's
        // watcher, started before, keeps all of them. Alone, the thread may run
        // wherever a processor is free.
        cpu_set_t all;
        QCOMPARE(pthread_getaffinity_np(pthread_self(), sizeof all, &all), 0);
        std::vector<std::unique_ptr<Rival>> rivalThreads;
        std::vector<std::unique_ptr<RivalProcess>> rivalProcesses;
        std::vector<std::unique_ptr<Rival>> busyThreads;
        cpu_set_t elsewhere;
        CPU_ZERO(&elsewhere);
        if (rivals > 0) {
            const cpu_set_t processor = processorNow();
            if (busyElsewhere) {
                for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&elsewhere) == 0; ++cpu) {
                    if (CPU_ISSET(cpu, &all) && !CPU_ISSET(cpu, &processor))
                        CPU_SET(cpu, &elsewhere);
                }
                if (CPU_COUNT(&elsewhere) == 0)
                    QSKIP("one processor only: there is no elsewhere");
                for (int i = 0; i < 4; ++i)
                    busyThreads.push_back(std::make_unique<Rival>(elsewhere));
            }
            for (int i = 0; i < rivals; ++i) {
                if (ownThreads)
                    rivalThreads.push_back(std::make_unique<Rival>(processor));
                else
                    rivalProcesses.push_back(std::make_unique<RivalProcess>(processor));
            }
            QCOMPARE(pthread_setaffinity_np(pthread_self(), sizeof processor, &processor), 0);
        }
        // The rivals' start is no part of the stall measured.
        turnLoop(30);
        QCOMPARE(watcher.size(), 1);
        QVERIFY2(watcherLookedAfresh(*watcher.begin()), "the meter's watcher took no look in its time");
        // At the idle policy among four busy threads, the watcher gets next to no
        // time from the start of the stall to its end.
        if (watcherKeptAway) {
            const sched_param none = {};
            QCOMPARE(sched_setaffinity(*watcher.begin(), sizeof elsewhere, &elsewhere), 0);
            QCOMPARE(sched_setscheduler(*watcher.begin(), SCHED_IDLE, &none), 0);
        }
        // Only the stall held here is told: on a busy machine other gaps may hold
        // more of the thread's own time than this one does.
        meter.reset();
        const double cpuBefore = threadCpuMs();
        double rivalsBefore = 0;
        for (const auto &rival : rivalThreads)
            rivalsBefore += rival->cpuMs();
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 400) {}
        const double ranMs = threadCpuMs() - cpuBefore;
        const qint64 heldMs = held.elapsed();
        double rivalsRanMs = -rivalsBefore;
        for (const auto &rival : rivalThreads)
            rivalsRanMs += rival->cpuMs();
        // The stall ends here, so that the rivals' end is no part of it either: the
        // meter's last turn closes it. Read while a gap is still open, the figure
        // and the waiting beside it would come from two moments, and on a busy
        // machine the thread may wait for a processor between the two readings.
        meter.stop();
        const double toldMs = meter.longestStallMs();
        const double toldWaitingMs = meter.longestStallWaitingMs();
        pthread_setaffinity_np(pthread_self(), sizeof all, &all);
        for (const auto &rival : rivalThreads)
            rival->spinning = false;
        for (const auto &rival : busyThreads)
            rival->spinning = false;
        for (const auto &rival : rivalProcesses)
            rival->stop();
        turnLoop(30);
        rivalThreads.clear();
        busyThreads.clear();
        rivalProcesses.clear();

        const QString figures = QStringLiteral(
                                    "held %1 ms, ran %2 ms, own rivals ran %3 ms; told %4 ms and %5 ms waiting")
                                    .arg(heldMs)
                                    .arg(ranMs, 0, 'f', 1)
                                    .arg(ownThreads ? rivalsRanMs : 0.0, 0, 'f', 1)
                                    .arg(toldMs, 0, 'f', 1)
                                    .arg(toldWaitingMs, 0, 'f', 1);
        // Each rival takes its share of the one processor.
        if (rivals > 0) {
            QVERIFY2(ranMs < heldMs / (rivals + 1) + 100,
                     qPrintable(QStringLiteral("the rivals took too little: ") + figures));
        }
        // What was neither running nor waiting is at most a few milliseconds at
        // either end, where the watcher had not yet looked or no longer did.
        QVERIFY2(toldMs + toldWaitingMs >= heldMs - 5, qPrintable(figures));
        QVERIFY2(toldMs >= ranMs - 5, qPrintable(figures));
        if (!ownThreads) {
            QVERIFY2(toldMs <= ranMs + 50, qPrintable(figures));
        } else {
            // The rivals' time on the processor is time the thread waited behind its
            // own process; on a busy machine others took some of the rest.
            const double ownWaitingMs = std::min(double(heldMs) - ranMs, rivalsRanMs);
            QVERIFY2(toldMs >= ranMs + 0.8 * ownWaitingMs - 10, qPrintable(figures));
        }
    }

    // On a virtual machine the host may take the processor from a thread that
    // neither sleeps nor queues for one: the thread's clocks then leave a stretch
    // that is neither its running nor its waiting, and it is the machine's time,
    // as waiting is. Where the thread slept in between, the rest may be its sleep
    // and stays in.
    // The meter reads two figures to close a gap: the waiting to leave out and the
    // gap's length. On a busy machine the thread may wait long for a processor
    // between the two; that wait belongs to no gap it leaves out of, or a stall of
    // the thread's own running would be told shorter than it ran.
    void aWaitBetweenTheClosingReadingsIsLeftOutOfNoOtherStall()
    {
        GuiStallMeter meter;
        meter.start();
        if (!meter.leavesOutProcessorWaiting())
            QSKIP("the kernel does not tell how long a thread waited for a processor");
        turnLoop(30);
        cpu_set_t all;
        QCOMPARE(pthread_getaffinity_np(pthread_self(), sizeof all, &all), 0);
        const cpu_set_t processor = processorNow();
        QCOMPARE(pthread_setaffinity_np(pthread_self(), sizeof processor, &processor), 0);
        const auto unpin = qScopeGuard([&] { pthread_setaffinity_np(pthread_self(), sizeof all, &all); });
        std::vector<std::unique_ptr<RivalProcess>> rivals;
        bool armed = false;
        double waitedBetweenMs = 0;
        meter.setBetweenReadings([&] {
            if (!std::exchange(armed, false))
                return;
            // Three processes take the thread's processor right there, until it
            // has waited for it a good while.
            const double waitingBefore = threadWaitingMs();
            for (int i = 0; i < 3; ++i)
                rivals.push_back(std::make_unique<RivalProcess>(processor));
            QElapsedTimer waiting;
            waiting.start();
            while (threadWaitingMs() - waitingBefore < 30 && waiting.elapsed() < 2000) {}
            for (const auto &rival : rivals)
                rival->stop();
            waitedBetweenMs = threadWaitingMs() - waitingBefore;
        });

        meter.reset();
        const double cpuBefore = threadCpuMs();
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 100) {}
        const double ranMs = threadCpuMs() - cpuBefore;
        armed = true;
        meter.stop();
        rivals.clear();
        const QString figures = QStringLiteral("ran %1 ms, then waited %2 ms between the readings; told %3 ms")
                                    .arg(ranMs, 0, 'f', 1)
                                    .arg(waitedBetweenMs, 0, 'f', 1)
                                    .arg(meter.longestStallMs(), 0, 'f', 1);
        QVERIFY2(waitedBetweenMs >= 20, qPrintable(QStringLiteral("the rivals kept it too little: ") + figures));
        QVERIFY2(meter.longestStallMs() >= ranMs - 5, qPrintable(figures));
    }

    // The host may stop a processor of a virtual machine with a thread running on
    // it: the kernel charges the thread the stop as its running. A stop the
    // sleeper of that processor saw is left out of a thread that stayed there, as
    // far as it was charged running in it, and nothing of a stop elsewhere. A
    // sleeper kept busy as it wakes sees what a stopped processor shows it, while
    // the thread here goes on: what is left out of its stall is then plain.
    void aProcessorTheHostStoppedIsTheMachines_data()
    {
        QTest::addColumn<bool>("onItsProcessor");
        QTest::addColumn<int>("sleptFirstMs");
        QTest::addColumn<bool>("sleepsBetween");
        QTest::newRow("its own, running throughout") << true << 0 << false;
        QTest::newRow("another processor") << false << 0 << false;
        QTest::newRow("its own, asleep through the stop") << true << 250 << false;
        QTest::newRow("its own, asleep every other millisecond") << true << 0 << true;
    }
    void aProcessorTheHostStoppedIsTheMachines()
    {
        QFETCH(bool, onItsProcessor);
        QFETCH(int, sleptFirstMs);
        QFETCH(bool, sleepsBetween);
        constexpr int stopMs = 150;
        constexpr int runMs = 300;
        cpu_set_t all;
        QCOMPARE(pthread_getaffinity_np(pthread_self(), sizeof all, &all), 0);
        const int here = sched_getcpu();
        int stopped = here;
        for (int processor = 0; !onItsProcessor && processor < CPU_SETSIZE && stopped == here; ++processor) {
            if (processor != here && CPU_ISSET(processor, &all))
                stopped = processor;
        }
        if (stopped == here && !onItsProcessor)
            QSKIP("one processor only");
        if (KernelFigures::readMoves("/proc/thread-self") < 0)
            QSKIP("the kernel does not tell how often a thread moved");
        const cpu_set_t processor = processorNow();
        QCOMPARE(pthread_setaffinity_np(pthread_self(), sizeof processor, &processor), 0);
        const auto unpin = qScopeGuard([&] { pthread_setaffinity_np(pthread_self(), sizeof all, &all); });

        std::atomic<int> armed = -1;
        std::atomic<bool> entered = false;
        // The thread here is not stopped: the running it is charged meanwhile is
        // what a real stop would have charged it, and all the meter may leave out.
        std::atomic<double> ranInStopMs = 0;
        const std::string schedstat = "/proc/self/task/" + std::to_string(::gettid()) + "/schedstat";
        const auto runningOfThisThreadMs = [&schedstat] {
            std::ifstream file(schedstat);
            double runningNs = 0;
            file >> runningNs;
            return runningNs / 1e6;
        };
        GuiStallMeter meter;
        meter.setOnSleeperWaking([&](int processor) {
            int expected = processor;
            if (!armed.compare_exchange_strong(expected, -1))
                return;
            const double runningBefore = runningOfThisThreadMs();
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(stopMs));
            ranInStopMs = runningOfThisThreadMs() - runningBefore;
        });
        meter.start();
        if (!meter.leavesOutProcessorWaiting())
            QSKIP("the kernel does not tell how long a thread waited for a processor");
        // Looks at the threads' whereabouts taken where the thread now stays.
        turnLoop(60);

        meter.reset();
        QElapsedTimer stall;
        stall.start();
        const double waitingBefore = threadWaitingMs();
        armed = stopped;
        // The stop begins now: slept through whole, or run through whole.
        while (!entered && stall.elapsed() < defaultWaitMs) {
            if (sleptFirstMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (sleptFirstMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(sleptFirstMs));
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < runMs) {
            if (sleepsBetween && held.elapsed() % 2 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double ownMs = double(stall.nsecsElapsed()) / 1e6 - (threadWaitingMs() - waitingBefore);
        meter.stop();
        const auto meanwhile = meter.longestStallMeanwhile();
        const QString figures = QStringLiteral("held %1 ms beside a stop of %2 ms on %3, running %4 ms in it; "
                                               "told %5 ms, %6 ms of it charged while stopped")
                                    .arg(ownMs, 0, 'f', 1)
                                    .arg(stopMs)
                                    .arg(onItsProcessor ? QStringLiteral("its processor") : QStringLiteral("another"))
                                    .arg(ranInStopMs.load(), 0, 'f', 1)
                                    .arg(meter.longestStallMs(), 0, 'f', 1)
                                    .arg(meanwhile ? meanwhile->stoppedMs : -1, 0, 'f', 1);
        qInfo("%s", qPrintable(figures));
        QVERIFY2(entered, qPrintable(QStringLiteral("the sleeper never woke: ") + figures));
        QVERIFY(meanwhile);
        const double leftOutMs = onItsProcessor ? ranInStopMs.load() : 0;
        QVERIFY2(meter.longestStallMs() <= ownMs - leftOutMs + 15, qPrintable(figures));
        QVERIFY2(meter.longestStallMs() >= ownMs - leftOutMs - 15, qPrintable(figures));
    }

    void timeTheHostTookIsLeftOut_data()
    {
        QTest::addColumn<int>("wallMs");
        QTest::addColumn<int>("ranMs");
        QTest::addColumn<int>("waitedMs");
        QTest::addColumn<bool>("slept");
        QTest::addColumn<bool>("waitingTold");
        QTest::addColumn<int>("takenMs");
        QTest::newRow("ran, waited, and the host took the rest") << 100 << 60 << 10 << false << true << 30;
        QTest::newRow("slept in between") << 100 << 60 << 10 << true << true << 0;
        QTest::newRow("waiting not told") << 100 << 60 << 10 << false << false << 0;
        QTest::newRow("ran and waited throughout, clocks read apart") << 100 << 95 << 6 << false << true << 0;
    }
    void timeTheHostTookIsLeftOut()
    {
        QFETCH(int, wallMs);
        QFETCH(int, ranMs);
        QFETCH(int, waitedMs);
        QFETCH(bool, slept);
        QFETCH(bool, waitingTold);
        QFETCH(int, takenMs);
        constexpr std::int64_t ms = 1000000;
        ProcessorWaitWatcher::OwnClocks from;
        from.wallNs = 5000 * ms;
        from.runningNs = 700 * ms;
        from.waitingNs = waitingTold ? 40 * ms : -1;
        from.sleeps = 12;
        ProcessorWaitWatcher::OwnClocks to = from;
        to.wallNs += wallMs * ms;
        to.runningNs += ranMs * ms;
        if (waitingTold)
            to.waitingNs += waitedMs * ms;
        to.sleeps += slept ? 1 : 0;
        QCOMPARE(ProcessorWaitWatcher::takenByHostNs(from, to), takenMs * ms);
    }

    // A thread that only runs: what its clocks leave over between two readings is
    // never more than the host can have taken, and a sleep between them shows.
    void ownClocksAccountForARunningThread()
    {
        // The wall clock from before the first reading: a reading takes the
        // thread's waiting before its wall clock, and on a busy machine the thread
        // may wait for a processor between the two, which the waiting then holds.
        const std::int64_t beforeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count();
        const ProcessorWaitWatcher::OwnClocks from = ProcessorWaitWatcher::ownClocks();
        if (from.waitingNs < 0 || from.sleeps < 0)
            QSKIP("the kernel does not tell how long a thread waited for a processor");
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 100) {}
        const ProcessorWaitWatcher::OwnClocks ran = ProcessorWaitWatcher::ownClocks();
        const std::int64_t wallNs = ran.wallNs - beforeNs;
        QVERIFY2(ran.runningNs - from.runningNs + (ran.waitingNs - from.waitingNs) <= wallNs + 1000000,
                 qPrintable(QStringLiteral("the thread ran %1 ms and waited %2 ms while the wall clock passed %3 ms")
                                .arg(double(ran.runningNs - from.runningNs) / 1e6)
                                .arg(double(ran.waitingNs - from.waitingNs) / 1e6)
                                .arg(double(wallNs) / 1e6)));
        QVERIFY(ProcessorWaitWatcher::takenByHostNs(from, ran) <= wallNs);
        QThread::msleep(20);
        const ProcessorWaitWatcher::OwnClocks slept = ProcessorWaitWatcher::ownClocks();
        QVERIFY(slept.sleeps > ran.sleeps);
        QCOMPARE(ProcessorWaitWatcher::takenByHostNs(ran, slept), std::int64_t(0));
    }

    // A stall in which the thread waited on another of the process's threads that
    // was itself kept from a processor: the GUI thread did not wait for one, so the
    // stall counts whole; the other threads' waiting is only told beside it, since
    // which of them the thread waited on is not known.
    void otherThreadsWaitingIsToldBesideNotTakenOff()
    {
        // The thread's own waiting over the whole test, the stall's included.
        const double waitingBefore = threadWaitingMs();
        GuiStallMeter meter;
        meter.start();
        if (!meter.leavesOutProcessorWaiting())
            QSKIP("the kernel does not tell how long a thread waited for a processor");
        turnLoop(30);

        // A helper the thread waits for and a rival share one processor.
        auto rival = std::make_unique<Rival>();
        turnLoop(30);
        QElapsedTimer held;
        held.start();
        std::thread helper([&] {
            pthread_setaffinity_np(pthread_self(), sizeof rival->processor, &rival->processor);
            while (held.elapsed() < 400) {}
        });
        helper.join();
        const qint64 heldMs = held.elapsed();
        QCoreApplication::processEvents();
        rival->spinning = false;
        turnLoop(30);
        meter.stop();
        const double waitedMs = threadWaitingMs() - waitingBefore;
        rival.reset();

        const std::optional<GuiStallMeter::Meanwhile> meanwhile = meter.longestStallMeanwhile();
        QVERIFY(meanwhile);
        const QString figures = QStringLiteral("held %1 ms; told %2 ms, %3 ms waiting, others %4 ms waiting")
                                    .arg(heldMs)
                                    .arg(meter.longestStallMs(), 0, 'f', 1)
                                    .arg(meter.longestStallWaitingMs(), 0, 'f', 1)
                                    .arg(meanwhile->othersWaitingMs, 0, 'f', 1);
        QVERIFY2(meter.longestStallMs() + meter.longestStallWaitingMs() >= heldMs - 5, qPrintable(figures));
        // What the thread itself waited for a processor may be left out; the
        // helper's waiting is not.
        QVERIFY2(meter.longestStallWaitingMs() <= waitedMs + 5,
                 qPrintable(figures + QStringLiteral(", the thread waited %1 ms").arg(waitedMs, 0, 'f', 1)));
        // Helper and rival took turns on the one processor, each waiting for it.
        QVERIFY2(meanwhile->othersWaitingMs >= 100, qPrintable(figures));
        // Offscreen there is no X server to watch.
        QCOMPARE(meanwhile->serverRunningMs, -1.0);
        QVERIFY2(meter.report().contains(QLatin1String("; meanwhile the other threads waited")),
                 qPrintable(meter.report()));
    }

    // A GUI thread waits on the X server at each synchronous request. Where the
    // server waited for a processor meanwhile behind other processes, that part of
    // the thread's wait is the machine's and is left out, no more than the server
    // waited; where it waited behind the application's own threads, it stays.
    // In the crowd, the server, two of the application's threads and two other
    // processes for each processor move freely over all the processors but the
    // thread's own: the application's threads share the server's processor now
    // and then, as any of the crowd do, and are a small part of its waiting.
    void aServerKeptFromAProcessorIsTheMachines_data()
    {
        QTest::addColumn<bool>("ownThreads");
        QTest::addColumn<bool>("crowd");
        QTest::newRow("the server behind three other processes") << false << false;
        QTest::newRow("the server behind three threads of the application") << true << false;
        QTest::newRow("the server in a crowd, two of the application's threads in it") << false << true;
    }

    void aServerKeptFromAProcessorIsTheMachines()
    {
        QFETCH(bool, ownThreads);
        QFETCH(bool, crowd);
        cpu_set_t all;
        QCOMPARE(pthread_getaffinity_np(pthread_self(), sizeof all, &all), 0);
        const cpu_set_t here = processorNow();
        cpu_set_t there;
        CPU_ZERO(&there);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&there) == 0; ++cpu) {
            if (CPU_ISSET(cpu, &all) && !CPU_ISSET(cpu, &here))
                CPU_SET(cpu, &there);
        }
        if (CPU_COUNT(&there) == 0)
            QSKIP("one processor only: the server cannot be kept apart");
        QCOMPARE(pthread_setaffinity_np(pthread_self(), sizeof here, &here), 0);
        const auto unpin = qScopeGuard([&] { pthread_setaffinity_np(pthread_self(), sizeof all, &all); });

        cpu_set_t allButHere;
        CPU_ZERO(&allButHere);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &all) && !CPU_ISSET(cpu, &here))
                CPU_SET(cpu, &allButHere);
        }
        if (crowd)
            there = allButHere;

        AskedServer server(there);
        QVERIFY(server.pid > 0);
        QVERIFY(server.ask(1));
        const Rivals rivals(crowd ? 2 * CPU_COUNT(&allButHere) : 3, ownThreads, there);
        std::vector<std::unique_ptr<Rival>> ownInTheCrowd;
        for (int i = 0; crowd && i < 2; ++i)
            ownInTheCrowd.push_back(std::make_unique<Rival>(allButHere));
        ProcessorWaitWatcher watcher;
        watcher.alsoWatchServer(server.pid);
        if (!watcher.start())
            QSKIP("the kernel does not tell how long a thread waited for a processor");
        turnWatcher(watcher, 30);

        const Held held = holdOnServer(watcher, server, server, rivals, 150);
        watcher.stop();
        QVERIFY(held.answered);
        const double heldMs = held.heldMs;
        const double leftOutMs = held.leftOutMs;
        const double waitedMs = held.threadWaitedMs;
        const double rivalsRanMeanwhileMs = held.ownRivalsRanMs;
        const double serverRanMs = held.keptRanMs;
        const double serverWaitedMs = held.keptWaitedMs;
        const double toldMs = held.toldMs();
        const QString figures = QStringLiteral("held %1 ms, the server ran %2 ms and waited %3 ms; told %4 ms")
                                    .arg(heldMs, 0, 'f', 1)
                                    .arg(serverRanMs, 0, 'f', 1)
                                    .arg(serverWaitedMs, 0, 'f', 1)
                                    .arg(toldMs, 0, 'f', 1);
        // The rivals took their share of the server's processor.
        QVERIFY2(serverWaitedMs >= serverRanMs, qPrintable(figures));
        // No more than the server waited, and the thread itself, waking on a busy
        // machine, for a processor of its own.
        QVERIFY2(leftOutMs <= serverWaitedMs + waitedMs + 5,
                 qPrintable(figures + QStringLiteral(", the thread waited %1 ms").arg(waitedMs, 0, 'f', 1)));
        if (crowd) {
            // Two threads among a crowd several times their number took a small
            // share of the processors the server waited for.
            QVERIFY2(toldMs <= heldMs - 0.6 * serverWaitedMs + 20, qPrintable(figures));
        } else if (!ownThreads) {
            // The watcher looks every few milliseconds: the ends of the stall, where it
            // had not yet looked or no longer did, stay in.
            QVERIFY2(toldMs <= heldMs - 0.8 * serverWaitedMs + 20, qPrintable(figures));
        } else {
            // The rivals' time on the processor is time the server waited behind the
            // application; on a busy machine others took some of the rest.
            const double ownWaitingMs = std::min(serverWaitedMs, rivalsRanMeanwhileMs);
            QVERIFY2(toldMs >= serverRanMs + 0.8 * ownWaitingMs - 10,
                     qPrintable(
                         figures
                         + QStringLiteral(", the application's threads ran %1 ms").arg(rivalsRanMeanwhileMs, 0, 'f', 1)));
        }
    }

    // The server sleeps while the window manager that holds it waits for a
    // processor: the thread's wait is the machine's shortage as much as the
    // server's own waiting is, unless the application's threads kept the manager
    // from its processor.
    void aServerHeldByAStarvedWindowManagerIsTheMachines_data()
    {
        QTest::addColumn<bool>("ownThreads");
        QTest::newRow("the manager behind three other processes") << false;
        QTest::newRow("the manager behind three threads of the application") << true;
    }

    void aServerHeldByAStarvedWindowManagerIsTheMachines()
    {
        QFETCH(bool, ownThreads);
        cpu_set_t all;
        QCOMPARE(pthread_getaffinity_np(pthread_self(), sizeof all, &all), 0);
        const cpu_set_t here = processorNow();
        std::vector<int> others;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &all) && !CPU_ISSET(cpu, &here))
                others.push_back(cpu);
        }
        if (others.size() < 2)
            QSKIP("fewer than three processors: the server and its manager cannot be kept apart");
        QCOMPARE(pthread_setaffinity_np(pthread_self(), sizeof here, &here), 0);
        const auto unpin = qScopeGuard([&] { pthread_setaffinity_np(pthread_self(), sizeof all, &all); });
        cpu_set_t managers;
        CPU_ZERO(&managers);
        CPU_SET(others[0], &managers);
        cpu_set_t servers;
        CPU_ZERO(&servers);
        CPU_SET(others[1], &servers);

        AskedServer manager(managers);
        QVERIFY(manager.pid > 0);
        AskedServer server(servers, &manager);
        QVERIFY(server.pid > 0);
        QVERIFY(server.ask(1));
        const Rivals rivals(3, ownThreads, managers);
        ProcessorWaitWatcher watcher;
        watcher.alsoWatchServer(server.pid);
        watcher.alsoWatchWindowManager(manager.pid);
        if (!watcher.start())
            QSKIP("the kernel does not tell how long a thread waited for a processor");
        turnWatcher(watcher, 30);

        const Held held = holdOnServer(watcher, server, manager, rivals, 150);
        watcher.stop();
        QVERIFY(held.answered);
        const double heldMs = held.heldMs;
        const double leftOutMs = held.leftOutMs;
        const double waitedMs = held.threadWaitedMs;
        const double rivalsRanMeanwhileMs = held.ownRivalsRanMs;
        const double managerRanMs = held.keptRanMs;
        const double managerWaitedMs = held.keptWaitedMs;
        const double serverWaitedMs = held.serverWaitedMs;
        const ProcessorWaitWatcher::Meanwhile &meanwhile = held.meanwhile;
        const double toldMs = held.toldMs();
        const QString figures = QStringLiteral("held %1 ms, the manager ran %2 ms and waited %3 ms, the server "
                                               "waited %4 ms, the thread %5 ms; told %6 ms (the watcher saw the "
                                               "manager wait %7 ms)")
                                    .arg(heldMs, 0, 'f', 1)
                                    .arg(managerRanMs, 0, 'f', 1)
                                    .arg(managerWaitedMs, 0, 'f', 1)
                                    .arg(serverWaitedMs, 0, 'f', 1)
                                    .arg(waitedMs, 0, 'f', 1)
                                    .arg(toldMs, 0, 'f', 1)
                                    .arg(double(meanwhile.managerWaitingNs) / 1e6, 0, 'f', 1);
        QVERIFY2(managerWaitedMs >= managerRanMs, qPrintable(figures));
        // No more than the manager, the server and the thread itself waited.
        QVERIFY2(leftOutMs <= managerWaitedMs + serverWaitedMs + waitedMs + 5, qPrintable(figures));
        if (!ownThreads) {
            // The ends of the stall, where the watcher had not yet looked or no
            // longer did, stay in.
            QVERIFY2(toldMs <= heldMs - 0.8 * managerWaitedMs + 20, qPrintable(figures));
        } else {
            const double ownWaitingMs = std::min(managerWaitedMs, rivalsRanMeanwhileMs);
            QVERIFY2(toldMs >= managerRanMs + 0.8 * ownWaitingMs - 10,
                     qPrintable(
                         figures
                         + QStringLiteral(", the application's threads ran %1 ms").arg(rivalsRanMeanwhileMs, 0, 'f', 1)));
        }
    }

    // On a busy machine the watcher is taken off its processor at any point, also
    // while it hands over what it saw, just as the stall ends. The measured thread
    // must then neither wait for it nor lose what its earlier looks saw.
    void aWatcherStoppedMidHandOverLeavesWhatItSaw()
    {
        std::atomic<bool> hold = false;
        std::atomic<bool> holding = false;
        ProcessorWaitWatcher watcher;
        watcher.setBeforeHandOver([&] {
            while (hold) {
                holding = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // A check that fails must not leave the watcher held, to be waited for at its stop.
        const auto release = qScopeGuard([&] { hold = false; });
        if (!watcher.start())
            QSKIP("the kernel does not tell how long a thread waited for a processor");
        turnWatcher(watcher, 30);

        // A helper the thread waits for and a rival share one processor.
        Rival rival;
        turnWatcher(watcher, 30);
        QElapsedTimer held;
        held.start();
        std::thread helper([&] {
            pthread_setaffinity_np(pthread_self(), sizeof rival.processor, &rival.processor);
            while (held.elapsed() < 300) {}
        });
        helper.join();
        hold = true;
        QTRY_VERIFY(holding.load());
        watcher.turned();
        hold = false;
        const double othersWaitingMs = double(watcher.lastMeanwhile().othersWaitingNs) / 1e6;
        watcher.stop();
        QVERIFY2(othersWaitingMs >= 100, qPrintable(QStringLiteral("others waited %1 ms").arg(othersWaitingMs)));
    }

    // Only a value that says yes turns the report on: "0" or "off" in the
    // environment must not make the application print stall figures.
    void reportIsAskedForOnlyByAYes_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("asked");
        QTest::newRow("unset") << false << QByteArray() << false;
        QTest::newRow("empty") << true << QByteArray("") << false;
        QTest::newRow("0") << true << QByteArray("0") << false;
        QTest::newRow("off") << true << QByteArray("off") << false;
        QTest::newRow("False") << true << QByteArray("False") << false;
        QTest::newRow("1") << true << QByteArray("1") << true;
        QTest::newRow("yes") << true << QByteArray("yes") << true;
    }

    void reportIsAskedForOnlyByAYes()
    {
        QFETCH(bool, set);
        QFETCH(QByteArray, value);
        QFETCH(bool, asked);
        const bool wasSet = qEnvironmentVariableIsSet(GuiStallMeter::reportVariable);
        const QByteArray before = qgetenv(GuiStallMeter::reportVariable);
        if (set)
            qputenv(GuiStallMeter::reportVariable, value);
        else
            qunsetenv(GuiStallMeter::reportVariable);
        const bool told = GuiStallMeter::reportAsked();
        if (wasSet)
            qputenv(GuiStallMeter::reportVariable, before);
        else
            qunsetenv(GuiStallMeter::reportVariable);
        QCOMPARE(told, asked);
    }

    // A stall past the tracing threshold says where the thread stood (here inside
    // QThread::msleep, whose name the process's symbols give); a short one says nothing.
    void longStallsSayWhereTheThreadWas_data()
    {
        QTest::addColumn<int>("blockMs");
        QTest::addColumn<bool>("traced");
        QTest::newRow("past the threshold") << 350 << true;
        QTest::newRow("well under it") << 5 << false;
    }

    void longStallsSayWhereTheThreadWas()
    {
        QFETCH(int, blockMs);
        QFETCH(bool, traced);
        GuiStallMeter meter;
        meter.traceStallsLongerThan(std::chrono::milliseconds(100));
        QSignalSpy where(&meter, &GuiStallMeter::longestStallTraced);
        meter.start();
        turnLoop(30);
        QThread::msleep(blockMs);
        turnLoop(30);
        meter.stop();

        QCOMPARE(!where.isEmpty(), traced);
        if (!traced)
            return;
        const QStringList stacks = where.last().at(1).toStringList();
        QVERIFY(!stacks.isEmpty());
        for (const QString &stack : stacks) {
            QVERIFY2(stack.startsWith(QLatin1String("at ")), qPrintable(stack));
            QVERIFY2(stack.contains(QLatin1String("QThread::msleep")), qPrintable(stack));
        }
        // A sleep is the thread's own stall; only waking late for want of a processor is not.
        QVERIFY(where.last().at(0).toDouble() + meter.longestStallWaitingMs() >= blockMs - 5);
    }
};

QTEST_GUILESS_MAIN(TestGuiStallMeter)
#include "TestGuiStallMeter.moc"
