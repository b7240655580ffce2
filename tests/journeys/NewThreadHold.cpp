#include "NewThreadHold.h"

#include <QProcess>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

NewThreadHold::NewThreadHold(QProcess &process)
{
    if (::pipe2(m_told, O_CLOEXEC) != 0 || ::pipe2(m_go, O_CLOEXEC) != 0)
        qWarning("NewThreadHold: no pipe: %s", std::strerror(errno));
    const std::function<void()> before = process.childProcessModifier();
    const int tell = m_told[1];
    const int goRead = m_go[0];
    const int goWrite = m_go[1];
    process.setChildProcessModifier([before, tell, goRead, goWrite] {
        // Between fork and exec: async-signal-safe calls only.
        if (before)
            before();
        ::close(goWrite); // so that a tracer gone away reads as the end of the pipe
        const pid_t self = ::getpid();
        if (::write(tell, &self, sizeof self) != ssize_t(sizeof self))
            return;
        char go = 0;
        while (::read(goRead, &go, 1) < 0 && errno == EINTR) {}
    });
    // Every request to a traced thread must come from the thread that traces it.
    m_tracer = std::thread([this] { trace(); });
}

NewThreadHold::~NewThreadHold()
{
    release();
    for (const int fd : {m_told[0], m_told[1], m_go[0], m_go[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool NewThreadHold::hold()
{
    m_holdAsked = true;
    // The tracer answers within a turn of its loop once the process is traced;
    // it waits for a state, the minute is only there for a tracer that broke.
    for (int waited = 0; waited < 60000 && !m_holding && !m_holdFailed; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_holding;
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

pid_t NewThreadHold::awaitLaunch()
{
    pollfd told{m_told[0], POLLIN, 0};
    while (!m_releasing) {
        if (::poll(&told, 1, 20) <= 0)
            continue;
        pid_t process = -1;
        if (::read(m_told[0], &process, sizeof process) == ssize_t(sizeof process))
            return process;
    }
    return -1;
}

void NewThreadHold::trace()
{
    const pid_t process = awaitLaunch();
    if (process <= 0) {
        m_holdFailed = true;
        return;
    }
    const bool seized = ::ptrace(PTRACE_SEIZE, process, nullptr, nullptr) == 0;
    if (!seized)
        qWarning("NewThreadHold: process %d cannot be traced: %s", int(process), std::strerror(errno));
    // Traced or not, the process goes on to its program.
    const char go = 1;
    if (::write(m_go[1], &go, 1) != 1)
        qWarning("NewThreadHold: process %d not let go: %s", int(process), std::strerror(errno));
    if (!seized) {
        m_holdFailed = true;
        return;
    }

    std::vector<pid_t> held;
    bool releaseAsked = false;
    bool holdAsked = false;
    for (;;) {
        if (m_releasing && !releaseAsked) {
            // Only a stopped thread can be let go of.
            ::ptrace(PTRACE_INTERRUPT, process, nullptr, nullptr);
            releaseAsked = true;
        } else if (m_holdAsked && !holdAsked && !releaseAsked) {
            // Its options change only while it stands still.
            ::ptrace(PTRACE_INTERRUPT, process, nullptr, nullptr);
            holdAsked = true;
        }
        // Looked at first and left in place: the end of the process is
        // QProcess's to collect. Never waitpid(-1), which would take the exits of
        // the test's other children from under QProcess.
        siginfo_t seen{};
        if (::waitid(P_PID, id_t(process), &seen, WEXITED | WSTOPPED | __WALL | WNOHANG | WNOWAIT) != 0)
            break;
        if (seen.si_pid == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (seen.si_code == CLD_EXITED || seen.si_code == CLD_KILLED || seen.si_code == CLD_DUMPED)
            break;
        int status = 0;
        if (::waitpid(process, &status, __WALL | WNOHANG) <= 0 || !WIFSTOPPED(status))
            continue;
        const int event = status >> 16;
        const int signal = WSTOPSIG(status);
        if (event == PTRACE_EVENT_CLONE) {
            unsigned long born = 0;
            ::ptrace(PTRACE_GETEVENTMSG, process, nullptr, &born);
            // The new thread is traced too and stops before its first instruction.
            int bornStatus = 0;
            ::waitpid(pid_t(born), &bornStatus, __WALL);
            held.push_back(pid_t(born));
            ++m_held;
            ::ptrace(PTRACE_CONT, process, nullptr, nullptr);
        } else if (event == PTRACE_EVENT_STOP && releaseAsked) {
            break;
        } else if (event == PTRACE_EVENT_STOP && signal == SIGTRAP) {
            // Our own interrupt: the hold begins here.
            if (holdAsked && !m_holding) {
                if (::ptrace(PTRACE_SETOPTIONS, process, nullptr, PTRACE_O_TRACECLONE) == 0)
                    m_holding = true;
                else
                    m_holdFailed = true;
            }
            ::ptrace(PTRACE_CONT, process, nullptr, nullptr);
        } else if (event == PTRACE_EVENT_STOP) {
            // Stopped by a signal (SIGSTOP and the like): stays stopped, as it would untraced.
            ::ptrace(PTRACE_LISTEN, process, nullptr, nullptr);
        } else {
            // A signal on its way: delivered as if nobody traced.
            ::ptrace(PTRACE_CONT, process, nullptr, reinterpret_cast<void *>(static_cast<long>(signal)));
        }
    }
    if (!m_holding)
        m_holdFailed = true;
    for (const pid_t thread : held)
        ::ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
    ::ptrace(PTRACE_DETACH, process, nullptr, nullptr);
}
