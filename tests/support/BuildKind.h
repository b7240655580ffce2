#pragma once

// What kind of build the tests run in.
namespace BuildKind {

// Under AddressSanitizer freed memory waits in a quarantine, every allocation
// carries red zones and a shadow, and the code runs several times slower: time
// and resident-memory figures of such a build tell nothing about the
// application's own. Those bounds are judged in the ordinary build; the
// sanitizer build runs the same steps for the faults it looks for.
#ifdef __SANITIZE_ADDRESS__
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

} // namespace BuildKind
