#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QTimeZone>
#include <QTimer>

// The time zone the timeline reads its days in, held once: the calendar, the
// list's day rows, the heights of the day labels and the bubbles' times all
// read it here, so that they cannot disagree on which day a note falls.
class TimelineZone : public QObject
{
    Q_OBJECT

public:
    // The system's zone, followed while it is not set otherwise.
    explicit TimelineZone(QObject *parent = nullptr);

    const QTimeZone &zone() const { return m_zone; }
    // Kept: layouts ask for it on every lookup.
    const QByteArray &id() const { return m_id; }
    // Converting a local time to the system's zone is a copy that costs nothing;
    // building the system zone for every note costs more than the rest of it.
    bool isSystem() const { return m_isSystem; }
    void setZone(const QTimeZone &zone);
    // Takes up the system's time zone when it is no longer the one last seen;
    // runs every few seconds.
    void followSystemTimeZone();

    QDate dayOf(const QDateTime &timestamp) const { return timestamp.toTimeZone(m_zone).date(); }
    QDate today() const { return dayOf(QDateTime::currentDateTimeUtc()); }

signals:
    void changed();

private:
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    QByteArray m_id = m_zone.id();
    bool m_isSystem = true;
    QByteArray m_systemZoneId = QTimeZone::systemTimeZoneId();
    QTimer m_zoneCheck;
};
