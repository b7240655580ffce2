// Preloaded into the application by the journeys: it tells, on standard error,
// when the process ran the libraries' destructors at its end. The application
// ends without them: among them is Qt Multimedia's teardown of its sound-server
// connection, which races that connection's own thread and now and then aborts
// the process inside PulseAudio.

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

[[gnu::constructor]] void keepToThisProcess()
{
    // The programs the application starts end as they please.
    ::unsetenv("LD_PRELOAD");
}

[[gnu::destructor]] void tellTeardown()
{
    char line[96];
    const int length = std::snprintf(line, sizeof line, "library destructors ran at the end of process %ld\n",
                                     static_cast<long>(::getpid()));
    if (length > 0) [[maybe_unused]]
        const ssize_t written = ::write(STDERR_FILENO, line, static_cast<size_t>(length));
}

} // namespace
