// A process that captures its output into an in-app log in the folder given
// first, prints a line as given, and then crashes the way the second argument
// names: "abort" or "segfault".

#include "app/LogCapture.h"
#include "app/LogStoreVM.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 5)
        return 2;
    LogCapture capture;
    if (!capture.start())
        return 3;
    LogStoreVM store(QStringLiteral("app.log"), QString::fromLocal8Bit(argv[1]));
    capture.setLogStore(&store);
    std::FILE *stream = std::strcmp(argv[3], "stdout") == 0 ? stdout : stderr;
    std::fprintf(stream, "%s\n", argv[4]);
    if (std::strcmp(argv[2], "segfault") == 0)
        std::raise(SIGSEGV);
    std::abort();
}
