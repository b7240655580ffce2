#include "NewThreadHold.h"

#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <sys/ptrace.h>
#include <sys/wait.h>

NewThreadHold::NewThreadHold(pid_t process)
    : m_process(process)
{
    // Every request to a traced thread must come from the thread that traces it.
    m_tracer = std::thread([this] { trace(); });
    while (!m_ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

NewThreadHold::~NewThreadHold()
{
    release();
}

bool NewThreadHold::waitUntilHeld(int count, std::chrono::milliseconds timeout) const
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (m_held < count && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return m_held >= count;
}

void NewThreadHold::release()
{
    m_releasing = true;
    if (m_tracer.joinable())
        m_tracer.join();
}

void NewThreadHold::trace()
{
    if (::ptrace(PTRACE_SEIZE, m_process, nullptr, PTRACE_O_TRACECLONE) != 0) {
        qWarning("NewThreadHold: process %d cannot be traced: %s", int(m_process), std::strerror(errno));
        m_ready = true;
        return;
    }
    m_attached = true;
    m_ready = true;

    std::vector<pid_t> held;
    bool interrupted = false;
    for (;;) {
        if (m_releasing && !interrupted) {
            // Only a stopped thread can be let go of.
            ::ptrace(PTRACE_INTERRUPT, m_process, nullptr, nullptr);
            interrupted = true;
        }
        // Never waitpid(-1): that would take the exits of the test's other
        // children from under QProcess.
        int status = 0;
        const pid_t got = ::waitpid(m_process, &status, __WALL | WNOHANG);
        if (got == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (got < 0 || WIFEXITED(status) || WIFSIGNALED(status))
            break;
        if (!WIFSTOPPED(status))
            continue;
        const int event = status >> 16;
        const int signal = WSTOPSIG(status);
        if (event == PTRACE_EVENT_CLONE) {
            unsigned long born = 0;
            ::ptrace(PTRACE_GETEVENTMSG, m_process, nullptr, &born);
            // The new thread is traced too and stops before its first instruction.
            int bornStatus = 0;
            ::waitpid(pid_t(born), &bornStatus, __WALL);
            held.push_back(pid_t(born));
            ++m_held;
            ::ptrace(PTRACE_CONT, m_process, nullptr, nullptr);
        } else if (event == PTRACE_EVENT_STOP && interrupted) {
            break;
        } else if (event == PTRACE_EVENT_STOP) {
            // Stopped by a signal (SIGSTOP and the like): stays stopped, as it would untraced.
            ::ptrace(PTRACE_LISTEN, m_process, nullptr, nullptr);
        } else {
            // A signal on its way: delivered as if nobody traced.
            ::ptrace(PTRACE_CONT, m_process, nullptr, reinterpret_cast<void *>(static_cast<long>(signal)));
        }
    }
    for (const pid_t thread : held)
        ::ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
    ::ptrace(PTRACE_DETACH, m_process, nullptr, nullptr);
}
