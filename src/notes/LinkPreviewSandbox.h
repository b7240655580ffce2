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
// given (SIGXCPU at the CPU limit, SIGKILL a second later). The address space
// is never more than maxAddressSpace.
void prepareHelper(QProcess &process, rlim_t addressSpace, rlim_t cpuSeconds);

// The most address space a helper gets, and so the most memory it can hold
// until its deadline, whatever a page makes it do. Up to eight run at once:
// eight of these, less what they share, fit a person's machine beside
// everything else. A helper holds about 100 MiB of address space idle (Qt,
// the decoders, two thread stacks); a page of a few megabytes parses and a
// picture of the pixel limit decodes within the rest (a 40 megapixel
// progressive JPEG needs the most: about 155 MiB resident). A page that
// needs more ends the helper, and gives no preview.
inline constexpr rlim_t maxAddressSpace = rlim_t(256) * 1024 * 1024;

// Removes the helpers' HOME once every helper has ended; a helper started
// later gets a new one.
void removeHelperHome();

} // namespace LinkPreviewSandbox
