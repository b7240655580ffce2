#pragma once

#include "ResidentMemory.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// The resident memory of a process and of the processes it started, read from
// outside through /proc on a thread of its own, so that the reading costs the
// measured processes nothing. A child's high-water mark is gone once it has
// been waited for: each child's peak is the highest VmHWM seen while it lived,
// and what it gained in its last sampling interval is missed. The figures "at
// once" are sums over one sweep of every process, a fraction of a millisecond
// apart.
class ProcessTreeMemory
{
public:
    struct Process {
        double peakMb = 0; // VmHWM, the highest seen
        double lastMb = 0; // VmRSS at its last reading
    };
    struct Figures {
        double rootPeakMb = 0; // the highest VmRSS sampled of the root
        QHash<int, Process> children; // by pid
        double childrenAtOnceMb = 0; // the highest sum of the children's VmRSS
        double childrenPrivateAtOnceMb = 0; // the same of RssAnon: memory no other process shares
        double treeAtOnceMb = 0; // the highest sum of the root's and the children's VmRSS
        int sweeps = 0;
    };

    explicit ProcessTreeMemory(qint64 root)
        : m_root(root)
    {
    }
    ~ProcessTreeMemory() { stop(); }

    void start()
    {
        m_thread = std::thread([this] {
            while (!m_stopping.load()) {
                sweep();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    // The figures once the sampling has ended.
    Figures stop()
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_lock);
        return m_figures;
    }

private:
    struct Status {
        bool read = false;
        double rssMb = 0;
        double hwmMb = 0;
        double anonMb = 0;
    };

    static Status status(qint64 pid)
    {
        Status status;
        QFile file(QStringLiteral("/proc/%1/status").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            return status;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                status.rssMb = statusLineMb(line);
            else if (line.startsWith("VmHWM:"))
                status.hwmMb = statusLineMb(line);
            else if (line.startsWith("RssAnon:"))
                status.anonMb = statusLineMb(line);
        }
        // A process that has ended but not been waited for has no memory and no
        // figures: it is not counted.
        status.read = status.hwmMb > 0;
        return status;
    }

    // The root's children: each of its threads lists the ones it started.
    QList<qint64> children() const
    {
        QList<qint64> pids;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(m_root);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile file(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &pid : file.readAll().split(' ')) {
                if (const qint64 id = pid.trimmed().toLongLong(); id > 0)
                    pids << id;
            }
        }
        return pids;
    }

    void sweep()
    {
        const Status root = status(m_root);
        if (!root.read)
            return;
        double childrenMb = 0;
        double privateMb = 0;
        QList<QPair<qint64, Status>> seen;
        for (const qint64 pid : children()) {
            const Status child = status(pid);
            if (!child.read)
                continue;
            childrenMb += child.rssMb;
            privateMb += child.anonMb;
            seen.append({pid, child});
        }
        std::lock_guard lock(m_lock);
        m_figures.rootPeakMb = std::max(m_figures.rootPeakMb, root.rssMb);
        for (const auto &[pid, child] : std::as_const(seen)) {
            Process &process = m_figures.children[int(pid)];
            process.peakMb = std::max({process.peakMb, child.hwmMb, child.rssMb});
            process.lastMb = child.rssMb;
        }
        m_figures.childrenAtOnceMb = std::max(m_figures.childrenAtOnceMb, childrenMb);
        m_figures.childrenPrivateAtOnceMb = std::max(m_figures.childrenPrivateAtOnceMb, privateMb);
        m_figures.treeAtOnceMb = std::max(m_figures.treeAtOnceMb, root.rssMb + childrenMb);
        ++m_figures.sweeps;
    }

    const qint64 m_root;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::mutex m_lock;
    Figures m_figures;
};
