#pragma once

#include <QProcess>
#include <QString>

#include <sys/resource.h>

// What keeps a link-preview helper from reaching anything but the network it
// fetches over. A helper parses and decodes what a page sends; should a page
// turn a fault there into code of its own, that code runs with no key, no file
// and no other process of the person's.
namespace LinkPreviewSandbox {

// Readies a helper process before it starts: an environment of PATH, LANG,
// LC_*, TZ and a HOME of its own that is empty and stays so, no descriptor but
// its standard input, output and error, no new privileges, no files written, a
// bound on new processes, no core file, and the address space and CPU time
// given (SIGXCPU at the CPU limit, SIGKILL a second later).
void prepareHelper(QProcess &process, rlim_t addressSpace, rlim_t cpuSeconds);

// Called in the helper once its libraries and plugins are loaded, before it
// reads anything from outside: from then on, on every thread, opening a file,
// executing a program, tracing a process, starting a process (threads still
// start) and making a socket other than an IPv4 or IPv6 stream or datagram (the
// resolver's) each fail with EPERM. False when the filter could not be set;
// the helper then must not go on.
bool lockDown();

} // namespace LinkPreviewSandbox
