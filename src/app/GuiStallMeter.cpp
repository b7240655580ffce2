#include "app/GuiStallMeter.h"

#include "app/ProcessorWaitWatcher.h"
#include "app/StallStackSampler.h"

#include <QString>

namespace {
constexpr int tickMs = 1;
// The frames around the stalling call; the event loop's own below them say nothing.
constexpr qsizetype framesTold = 28;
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
    m_ticker.start();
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
    m_reportedMs = 0;
    if (m_ticker.isActive()) {
        m_sinceTick.start();
        m_processorWait->turned();
    }
    if (m_sampler)
        m_sampler->turned();
}

double GuiStallMeter::longestStallMs() const
{
    qint64 longest = m_longestNs;
    if (m_ticker.isActive())
        longest = qMax(longest, m_sinceTick.nsecsElapsed() - m_processorWait->waitingSoFar().count());
    return qMax(0.0, double(longest) / 1e6 - tickMs);
}

double GuiStallMeter::longestStallWaitingMs() const
{
    qint64 waiting = m_longestWaitingNs;
    if (m_ticker.isActive()) {
        const qint64 openWaiting = m_processorWait->waitingSoFar().count();
        if (m_sinceTick.nsecsElapsed() - openWaiting > m_longestNs)
            waiting = openWaiting;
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

void GuiStallMeter::tick()
{
    const qint64 gapNs = m_sinceTick.nsecsElapsed();
    m_sinceTick.start();
    const qint64 waitingNs = m_processorWait->turned().count();
    const QList<StallStackSampler::Sample> samples = m_sampler ? m_sampler->turned() : QList<StallStackSampler::Sample>();
    if (gapNs - waitingNs <= m_longestNs)
        return;
    m_longestNs = gapNs - waitingNs;
    m_longestWaitingNs = waitingNs;
    const double stallMs = longestStallMs();
    if (qint64(stallMs) > m_reportedMs) {
        m_reportedMs = qint64(stallMs);
        emit longestStallGrew(stallMs, longestStallWaitingMs());
    }
    if (samples.isEmpty())
        return;
    QStringList stacks;
    for (const StallStackSampler::Sample &sample : samples) {
        stacks << QStringLiteral("at %1 ms: %2")
                      .arg(sample.into.count())
                      .arg(StallStackSampler::describe(sample.frames.first(qMin(framesTold, sample.frames.size())))
                               .join(QStringLiteral(" < ")));
    }
    emit longestStallTraced(stallMs, stacks);
}
