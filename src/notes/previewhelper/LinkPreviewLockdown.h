#pragma once

// What a link-preview helper does to itself before it reads a stranger's bytes
// (the application readies its start with LinkPreviewSandbox).
namespace LinkPreviewLockdown {

// A sanitizer build's helper needs what its runtime asks of the system, and
// its runtime reserves terabytes of address space as it starts.
#ifdef __SANITIZE_ADDRESS__
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

// Called in the helper once its libraries and plugins are loaded and its
// threads started, before it reads anything from outside: it leaves the
// session's keyring for an empty one of its own (joinEmptyKeyring), then puts
// on a filter that lets through only what reading its standard input,
// answering on its standard output or error, memory, the locks between the
// threads it started before, clocks and signals to itself need. Any other call
// ends the process. False when that could not be done; the helper then must
// not go on.
bool lockDown();

// A new session keyring, empty, in place of the one the process was started
// in. Part of lockDown.
bool joinEmptyKeyring();

} // namespace LinkPreviewLockdown
