#pragma once

#include <QString>
#include <QStringList>

// Collects what the process writes to standard output while it lives, so tests
// can check the console lines the code prints. Check results after finish(), or
// the test's own failure messages are caught too.
class StdoutCapture
{
public:
    // Standard output, or the descriptor given (standard error).
    explicit StdoutCapture(int fd = 1);
    ~StdoutCapture();

    // Everything printed so far; capturing goes on.
    QString text();
    // Stops capturing and gives the printed lines.
    QStringList finish();

private:
    int m_fd = 1;
    int m_savedFd = -1;
    int m_fileFd = -1;
    bool m_finished = false;
    QString m_finalText;
};
