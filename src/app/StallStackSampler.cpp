#include "app/StallStackSampler.h"

#include "app/KernelFigures.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

namespace {

constexpr int maxFrames = 64;
// The innermost frames of the handler itself and of the kernel's signal return.
constexpr int handlerFrames = 2;
// A stall of seconds still gives a readable log.
constexpr int maxSamplesPerStall = 12;

// What the signal handler may touch: plain memory and lock-free atomics.
enum : int { idle, asked, writing, written };
std::atomic<int> g_state{idle};
std::atomic<std::int64_t> g_lastTurnNs{0};
void *g_frames[maxFrames];
int g_depth = 0;
std::int64_t g_takenInTurn = 0;
pthread_t g_watched;

void takeStack(int)
{
    const int savedErrno = errno;
    int expected = asked;
    if (g_state.compare_exchange_strong(expected, writing)) {
        g_takenInTurn = g_lastTurnNs.load(std::memory_order_relaxed);
        g_depth = ::backtrace(g_frames, maxFrames);
        g_state.store(written, std::memory_order_release);
    }
    errno = savedErrno;
}

QString demangled(const char *symbol)
{
    int status = 0;
    char *readable = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && readable ? readable : symbol);
    std::free(readable);
    return name;
}

} // namespace

StallStackSampler::StallStackSampler(std::chrono::milliseconds after)
    : m_after(after)
{
}

StallStackSampler::~StallStackSampler()
{
    stop();
}

void StallStackSampler::start()
{
    if (isRunning())
        return;
    // The first call loads the unwinder, which a signal handler must not do.
    void *warm[4];
    ::backtrace(warm, 4);
    g_watched = pthread_self();
    g_lastTurnNs.store(KernelFigures::nowNs());
    struct sigaction action = {};
    action.sa_handler = takeStack;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // Left in place after stop: a signal still on its way must not end the process.
    sigaction(SIGPROF, &action, nullptr);
    m_stopping = false;
    m_watcher = std::thread([this] { watch(); });
}

void StallStackSampler::stop()
{
    if (!isRunning())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_watcher.join();
}

QList<StallStackSampler::Sample> StallStackSampler::turned()
{
    const std::int64_t endedTurn = g_lastTurnNs.exchange(KernelFigures::nowNs());
    QList<Sample> ofThisStall;
    for (const Sample &sample : m_handed.latest()) {
        if (sample.turn == endedTurn)
            ofThisStall.append(sample);
    }
    return ofThisStall;
}

void StallStackSampler::watch()
{
    const auto poll = std::max(std::chrono::milliseconds(1), m_after / 10);
    std::int64_t stallTurn = -1;
    int taken = 0;
    QList<Sample> samples;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, poll, [this] { return m_stopping; }))
                break;
        }
        const std::int64_t turn = g_lastTurnNs.load();
        if (turn != stallTurn) {
            // The turn that began the stall seen before this one was stamped by a
            // call of turned() that has returned since: the stalls before it have
            // had their samples. Those of any stall after it may still be asked for.
            const std::int64_t before = stallTurn;
            samples.removeIf([before](const Sample &sample) { return sample.turn < before; });
            stallTurn = turn;
            taken = 0;
        }
        const auto still = std::chrono::nanoseconds(KernelFigures::nowNs() - turn);
        if (taken >= maxSamplesPerStall || still < m_after * (taken + 1))
            continue;
        ++taken;

        g_state.store(asked);
        pthread_kill(g_watched, SIGPROF);
        // The handler runs as soon as the kernel next schedules the thread.
        int state = asked;
        for (int waited = 0; waited < 1000 && (state = g_state.load(std::memory_order_acquire)) != written; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (state != written) {
            int expected = asked;
            if (!g_state.compare_exchange_strong(expected, idle)) {
                while (g_state.load(std::memory_order_acquire) != written)
                    std::this_thread::yield();
            }
        }
        const bool taken = g_state.load(std::memory_order_acquire) == written;
        Sample sample{std::chrono::duration_cast<std::chrono::milliseconds>(still), {}, g_takenInTurn, {}};
        if (taken) {
            for (int i = handlerFrames; i < g_depth; ++i)
                sample.frames.append(g_frames[i]);
        }
        g_state.store(idle);
        // Named here rather than where the samples are handed over: looking up
        // symbols takes milliseconds, which on the watched thread would be a
        // stall of the meter's own making.
        if (taken)
            sample.where = describe(sample.frames.first(qMin(framesDescribed, sample.frames.size())));
        if (taken) {
            samples.append(sample);
            m_handed.writing() = samples;
            m_handed.handOver();
        }
    }
}

QStringList StallStackSampler::describe(const QList<const void *> &frames)
{
    QStringList described;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        // Outer frames hold return addresses, which may already lie in the next line
        // or function: the call itself is one byte before.
        const auto *at = static_cast<const char *>(frames.at(i)) - (i == 0 ? 0 : 1);
        Dl_info info = {};
        if (dladdr(at, &info) && info.dli_sname)
            described << demangled(info.dli_sname);
        else if (info.dli_fname)
            described << QStringLiteral("%1+0x%2")
                             .arg(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName())
                             .arg(quintptr(at - static_cast<const char *>(info.dli_fbase)), 0, 16);
        else
            described << QStringLiteral("0x%1").arg(quintptr(at), 0, 16);
    }
    return described;
}
