#pragma once

#include <QProcess>
#include <QString>

#include <sys/resource.h>

// What keeps a link-preview helper from reaching anything. A helper parses and
// decodes the bytes of a page and its pictures; should a page turn a fault
// there into code of its own, that code can read what it is handed and answer,
// and nothing else: no key, no file, no network, no other process.
namespace LinkPreviewSandbox {

// Readies a helper process before it starts: an environment of PATH, LANG,
// LC_*, TZ and a HOME of its own that is empty and stays so, no descriptor but
// its standard input, output and error, no new privileges, no files written, a
// bound on new processes, no core file, and the address space and CPU time
// given (SIGXCPU at the CPU limit, SIGKILL a second later).
void prepareHelper(QProcess &process, rlim_t addressSpace, rlim_t cpuSeconds);

// Removes the helpers' HOME once every helper has ended; a helper started
// later gets a new one.
void removeHelperHome();

} // namespace LinkPreviewSandbox
