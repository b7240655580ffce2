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
    m_longestNs = qMax(m_longestNs, m_sinceTick.nsecsElapsed());
    m_sinceTick.start();
}
