#pragma once

#include "ThreadWaiting.h"

#include "app/ProcessorPauses.h"
#include "app/ProcessorWaitWatcher.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdint>
#include <functional>

// How long a process took to end, from the moment it was asked to, and how much
// of that was the machine's: on a machine whose every core is busy, the time
// its threads were ready to run but waited for a processor, or were charged
// with running while the host had their processor stopped, and the time this
// process, itself waiting for one, saw the end late, say how busy the machine
// is, not how the application quits. So does the time a thread lay blocked in
// the kernel: at its end the application makes its store's last writes safe
// on the disk, which takes milliseconds on a quiet disk and a second beside
// other programs' writes. (A GUI thread blocked on the disk is the
// application's stall, and the stall meter counts it.)
struct QuitTime {
    // How many times a quit slower than its bound is timed, with the application
    // launched anew each time, before it fails.
    static constexpr int tries = 3;
    bool ended = false;
    qint64 wallMs = 0;
    // The main thread's waiting behind other processes, up to the last look at
    // it, or where more, in each stretch between two looks the most that any one
    // thread of the process waited for a processor, ran on a stopped one or lay
    // blocked in the kernel (the main thread may be waiting for that thread's end).
    double waitingMs = 0;
    // This thread's own waiting for a processor after its last look at the process.
    double lateMs = 0;
    double ownMs() const { return double(wallMs) - waitingMs - lateMs; }

    QString figures() const
    {
        return QStringLiteral("%1 ms of the process's own, of %2 ms: %3 ms held by the machine (waiting for a "
                              "processor, or the disk), seen %4 ms late")
            .arg(ownMs(), 0, 'f', 1)
            .arg(wallMs)
            .arg(waitingMs, 0, 'f', 1)
            .arg(lateMs, 0, 'f', 1);
    }

    // Calls `ending` and times `process` until it is gone, looking at its
    // threads all the while.
    static QuitTime of(QProcess &process, const std::function<void()> &ending, int timeoutMs = 20000)
    {
        // The sleepers see stops from their start on, and serve every quit after.
        static ProcessorPauses pauses;
        pauses.start();
        const auto pid = pid_t(process.processId());
        ProcessorWaitWatcher::Look first = ProcessorWaitWatcher::look(pid, pid);
        ProcessorWaitWatcher::Look last = first;
        ProcessorWaitWatcher::Share share;
        QElapsedTimer clock;
        clock.start();
        qint64 lastAtNs = 0;
        std::int64_t stretchesNs = 0;
        ending();
        QuitTime quit;
        while (clock.elapsed() < timeoutMs) {
            const double waitingBefore = threadWaitingMs();
            if ((quit.ended = process.waitForFinished(1))) {
                quit.lateMs = threadWaitingMs() - waitingBefore;
                break;
            }
            ProcessorWaitWatcher::Look now = ProcessorWaitWatcher::look(pid, pid);
            const qint64 nowNs = clock.nsecsElapsed();
            if (now.watchedWaitingNs < 0)
                continue;
            share.add(last, now);
            stretchesNs += std::min<std::int64_t>(nowNs - lastAtNs, mostHeldNs(last, now, pauses));
            lastAtNs = nowNs;
            last = std::move(now);
        }
        quit.wallMs = clock.elapsed();
        if (first.watchedWaitingNs >= 0 && last.watchedWaitingNs >= 0) {
            const double mainMs = double(share.othersPart(last.watchedWaitingNs - first.watchedWaitingNs,
                                                          share.lookedOwnRanNs))
                / 1e6;
            quit.waitingMs = std::max(mainMs, double(stretchesNs) / 1e6);
        }
        return quit;
    }

private:
    // The most any one thread was held by the machine between two looks at a
    // process: waiting for a processor, running charged while the host had
    // stopped the one it stayed on, or blocked in the kernel at both looks
    // without running or waiting between them, so blocked all along.
    static std::int64_t mostHeldNs(const ProcessorWaitWatcher::Look &before, const ProcessorWaitWatcher::Look &after,
                                   const ProcessorPauses &pauses)
    {
        // Blocked at both looks without running or waiting for a processor
        // between them, a thread lay blocked all along: at least from the end of
        // the first look to the start of the second.
        const auto blockedNs = [&](bool was, bool is, std::int64_t ranNs, std::int64_t waitedNs) -> std::int64_t {
            return was && is && ranNs == 0 && waitedNs == 0 ? std::max<std::int64_t>(0, after.atNs - before.doneNs) : 0;
        };
        const std::int64_t mainWaited = std::max<std::int64_t>(0, after.watchedWaitingNs - before.watchedWaitingNs);
        std::int64_t most = mainWaited + ProcessorWaitWatcher::stoppedUnderNs(pauses, before, after)
            + blockedNs(before.watchedBlocked, after.watchedBlocked, after.watchedRunningNs - before.watchedRunningNs,
                        mainWaited);
        for (const auto &[tid, waiting] : after.othersWaitingNs) {
            const auto earlier = before.othersWaitingNs.find(tid);
            const auto was = before.others.find(tid);
            const auto is = after.others.find(tid);
            if (earlier == before.othersWaitingNs.end() || was == before.others.end() || is == after.others.end())
                continue;
            const std::int64_t waited = waiting - earlier->second;
            most = std::max(most,
                            waited + ProcessorWaitWatcher::stoppedUnderNs(pauses, before, after, tid)
                                + blockedNs(was->second.blocked, is->second.blocked,
                                            is->second.runningNs - was->second.runningNs, waited));
        }
        return most;
    }
};
