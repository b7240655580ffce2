#include "app/GuiStallMeter.h"

#include <QString>

namespace {
constexpr int tickMs = 1;
}

GuiStallMeter::GuiStallMeter(QObject *parent)
    : QObject(parent)
{
    m_ticker.setInterval(tickMs);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &GuiStallMeter::tick);
}

void GuiStallMeter::start()
{
    m_sinceTick.start();
    m_ticker.start();
}

void GuiStallMeter::stop()
{
    if (!m_ticker.isActive())
        return;
    tick();
    m_ticker.stop();
}

void GuiStallMeter::reset()
{
    m_longestNs = 0;
    m_reportedMs = 0;
    if (m_ticker.isActive())
        m_sinceTick.start();
}

double GuiStallMeter::longestStallMs() const
{
    qint64 longest = m_longestNs;
    if (m_ticker.isActive())
        longest = qMax(longest, m_sinceTick.nsecsElapsed());
    return qMax(0.0, double(longest) / 1e6 - tickMs);
}

QString GuiStallMeter::reportLine(double stallMs)
{
    return QStringLiteral("longest GUI-thread stall: %1 ms").arg(stallMs, 0, 'f', 1);
}

void GuiStallMeter::tick()
{
    const qint64 gapNs = m_sinceTick.nsecsElapsed();
    m_sinceTick.start();
    if (gapNs <= m_longestNs)
        return;
    m_longestNs = gapNs;
    const double stallMs = longestStallMs();
    if (qint64(stallMs) > m_reportedMs) {
        m_reportedMs = qint64(stallMs);
        emit longestStallGrew(stallMs);
    }
}
