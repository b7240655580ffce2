#pragma once

#include <QByteArray>
#include <QFile>

// The size a line of /proc/<pid>/status gives ("VmRSS:   1234 kB"), in MiB.
inline double statusLineMb(const QByteArray &line)
{
    return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
}

// A size of /proc/self/status in MiB ("VmRSS:" now, "VmHWM:" the peak); 0 when unreadable.
inline double residentMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return statusLineMb(line);
    }
    return 0;
}

// Linux lets a process set its high-water mark back to what it holds now.
inline void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}
