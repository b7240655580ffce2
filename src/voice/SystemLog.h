#pragma once

#include <QString>

// Engine diagnostics for the system log (syslog), under the bundle identifier and
// with the type's name as category. They never reach stdout or stderr, so the
// in-app log does not show them.
class SystemLog
{
public:
    explicit SystemLog(QString category);

    void debug(const QString &message) const;
    void info(const QString &message) const;
    void notice(const QString &message) const;
    void error(const QString &message) const;

    // Sends the recognisers' own warnings and errors to the system log and drops
    // their chatter, which would otherwise go to stderr. Safe to call repeatedly.
    static void routeRecogniserLogs();

private:
    void write(int priority, const QString &message) const;

    QByteArray m_category;
};
