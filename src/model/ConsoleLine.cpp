#include "model/ConsoleLine.h"

#include <cstdio>

void printConsoleLine(const QString &line)
{
    QByteArray utf8 = line.toUtf8();
    utf8.append('\n');
    // One write for the whole line, so lines from two threads never interleave.
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fflush(stdout);
}
