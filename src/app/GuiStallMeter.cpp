#include "app/GuiStallMeter.h"

#include "app/ProcessorWaitWatcher.h"
#include "app/StallStackSampler.h"

#include <QGuiApplication>
#include <QString>

#include <utility>

#include <sys/socket.h>
#include <X11/Xlib.h>

namespace {
constexpr int tickMs = 1;
} // namespace

GuiStallMeter::GuiStallMeter(QObject *parent)
    : QObject(parent)
    , m_processorWait(std::make_unique<ProcessorWaitWatcher>())
{
    m_ticker.setInterval(tickMs);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &GuiStallMeter::tick);
}

GuiStallMeter::~GuiStallMeter() = default;

void GuiStallMeter::traceStallsLongerThan(std::chrono::milliseconds after)
{
    m_sampler = std::make_unique<StallStackSampler>(after);
}

void GuiStallMeter::start()
{
    m_sinceTick.start();
    m_leftOutNs = 0;
    m_ticker.start();
    // The server at the other end of the connection, by the kernel's word for the socket.
    // A process without a GUI (a QCoreApplication) has no display to watch.
    const auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (auto *x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        ucred peer = {};
        socklen_t size = sizeof peer;
        if (x11->display() && ::getsockopt(ConnectionNumber(x11->display()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
            m_processorWait->alsoWatchServer(peer.pid);
    }
    m_leavesOutWaiting = m_processorWait->start();
    if (m_sampler)
        m_sampler->start();
}

void GuiStallMeter::stop()
{
    if (!m_ticker.isActive())
        return;
    tick();
    m_ticker.stop();
    m_processorWait->stop();
    if (m_sampler)
        m_sampler->stop();
}

void GuiStallMeter::reset()
{
    m_longestNs = 0;
    m_longestWaitingNs = 0;
    m_longestMeanwhile.reset();
    m_reportedMs = 0;
    if (m_ticker.isActive()) {
        m_sinceTick.start();
        m_leftOutNs = 0;
        m_processorWait->turned();
    }
    if (m_sampler)
        m_sampler->turned();
}

double GuiStallMeter::longestStallMs() const
{
    qint64 longest = m_longestNs;
    if (m_ticker.isActive())
        longest = qMax(longest, openGapNs());
    return qMax(0.0, double(longest) / 1e6 - tickMs);
}

std::optional<GuiStallMeter::Meanwhile> GuiStallMeter::longestStallMeanwhile() const
{
    // A gap still open and longer than every ended one has no account yet.
    if (m_ticker.isActive() && openGapNs() > m_longestNs)
        return std::nullopt;
    return m_longestMeanwhile;
}

QString GuiStallMeter::report() const
{
    QString line = reportLine(longestStallMs(), longestStallWaitingMs());
    const std::optional<Meanwhile> meanwhile = longestStallMeanwhile();
    if (!meanwhile)
        return line;
    line += QStringLiteral("; meanwhile");
    if (meanwhile->serverRunningMs >= 0) {
        line += QStringLiteral(" the X server ran %1 ms and waited %2 ms for a processor,")
                    .arg(meanwhile->serverRunningMs, 0, 'f', 1)
                    .arg(meanwhile->serverWaitingMs, 0, 'f', 1);
        if (meanwhile->serverDiskFaults > 0)
            line += QStringLiteral(" read %1 of its pages back from the disk,").arg(meanwhile->serverDiskFaults);
    }
    line += QStringLiteral(" the other threads waited %1 ms for one").arg(meanwhile->othersWaitingMs, 0, 'f', 1);
    if (meanwhile->sleptMs >= 0)
        line += QStringLiteral(", and the GUI thread slept %1 ms").arg(meanwhile->sleptMs, 0, 'f', 1);
    return line;
}

double GuiStallMeter::longestStallWaitingMs() const
{
    qint64 waiting = m_longestWaitingNs;
    if (m_ticker.isActive()) {
        if (openGapNs() > m_longestNs)
            waiting = m_processorWait->waitingSoFar().count();
    }
    return double(waiting) / 1e6;
}

bool GuiStallMeter::reportAsked()
{
    const QString value = qEnvironmentVariable(reportVariable).trimmed().toLower();
    return !value.isEmpty() && value != QLatin1String("0") && value != QLatin1String("false")
        && value != QLatin1String("no") && value != QLatin1String("off");
}

QString GuiStallMeter::reportLine(double stallMs, double waitingMs)
{
    return QStringLiteral("longest GUI-thread stall: %1 ms (and %2 ms waiting for a processor)")
        .arg(stallMs, 0, 'f', 1)
        .arg(waitingMs, 0, 'f', 1);
}

QString GuiStallMeter::whereLine(double stallMs, const QString &stack)
{
    return QStringLiteral("longest GUI-thread stall (%1 ms), %2").arg(stallMs, 0, 'f', 1).arg(stack);
}

void GuiStallMeter::leaveOut(std::chrono::nanoseconds spent)
{
    if (m_ticker.isActive())
        m_leftOutNs += spent.count();
}

qint64 GuiStallMeter::openGapNs() const
{
    return m_sinceTick.nsecsElapsed() - m_leftOutNs - m_processorWait->waitingSoFar().count();
}

void GuiStallMeter::tick()
{
    const qint64 gapNs = m_sinceTick.nsecsElapsed() - std::exchange(m_leftOutNs, 0);
    m_sinceTick.start();
    const qint64 waitingNs = m_processorWait->turned().count();
    const QList<StallStackSampler::Sample> samples = m_sampler ? m_sampler->turned() : QList<StallStackSampler::Sample>();
    if (gapNs - waitingNs <= m_longestNs)
        return;
    m_longestNs = gapNs - waitingNs;
    m_longestWaitingNs = waitingNs;
    const ProcessorWaitWatcher::Meanwhile meanwhile = m_processorWait->lastMeanwhile();
    auto ms = [](std::int64_t ns) { return ns < 0 ? -1.0 : double(ns) / 1e6; };
    m_longestMeanwhile = Meanwhile{ms(meanwhile.serverRunningNs), ms(meanwhile.serverWaitingNs),
                                   meanwhile.serverDiskFaults, ms(meanwhile.othersWaitingNs),
                                   ms(meanwhile.watchedSleptNs)};
    const double stallMs = longestStallMs();
    if (qint64(stallMs) > m_reportedMs) {
        m_reportedMs = qint64(stallMs);
        emit longestStallGrew(stallMs, longestStallWaitingMs());
    }
    if (samples.isEmpty())
        return;
    QStringList stacks;
    for (const StallStackSampler::Sample &sample : samples) {
        stacks << QStringLiteral("at %1 ms: %2").arg(sample.into.count()).arg(sample.where.join(QStringLiteral(" < ")));
    }
    emit longestStallTraced(stallMs, stacks);
}
