#pragma once

#include <QString>
#include <QTemporaryFile>

// Sends the process's standard output into a file for as long as it lives, so a
// test can read the console lines the code under test printed.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();

    // Everything printed since construction.
    QString text();

private:
    QTemporaryFile m_file;
    int m_savedFd = -1;
};
