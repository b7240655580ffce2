#pragma once

#include "model/StoreRowTag.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// A send the person made whose notes are not saved yet: what it takes to make
// them, recorded the moment it was sent and removed in the transaction that
// saves them. One found at a start belongs to a run that ended first.
struct PendingSend {
    QUuid id = QUuid::createUuid();
    QDateTime sentAt = QDateTime::currentDateTime(); // the time its notes take
    QString text; // the composer's text as sent, untrimmed
    std::optional<QUuid> categoryId;
    bool isEvent = false; // its text becomes a checklist
    QStringList paths; // the picked files, in the order picked

    PendingSend() = default;
    explicit PendingSend(StoreRowTag)
        : id()
        , sentAt()
    {
    }

    friend bool operator==(const PendingSend &a, const PendingSend &b) { return a.id == b.id; }
};
