#include "notes/TimelineZone.h"

namespace {

constexpr int zoneCheckIntervalMs = 5000;

} // namespace

TimelineZone::TimelineZone(QObject *parent)
    : QObject(parent)
{
    // Qt on Linux tells an application nothing when the system's zone changes
    // (a person travelling, the desktop's clock settings): the zone is looked
    // at again every few seconds, which costs a look at TZ and /etc/localtime.
    m_zoneCheck.setInterval(zoneCheckIntervalMs);
    connect(&m_zoneCheck, &QTimer::timeout, this, &TimelineZone::followSystemTimeZone);
    m_zoneCheck.start();
}

void TimelineZone::setZone(const QTimeZone &zone)
{
    if (zone == m_zone)
        return;
    m_zone = zone;
    m_id = zone.id();
    m_isSystem = zone == QTimeZone::systemTimeZone();
    emit changed();
}

void TimelineZone::followSystemTimeZone()
{
    const QByteArray id = QTimeZone::systemTimeZoneId();
    if (id == m_systemZoneId)
        return;
    m_systemZoneId = id;
    setZone(QTimeZone::systemTimeZone());
}
