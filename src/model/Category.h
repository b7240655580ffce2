#pragma once

#include "model/StoreRowTag.h"

#include "model/InputMode.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// A channel of notes with its own timeline and composer mode. Its notes are
// found through Note::categoryId; deleting a category leaves them without one.
struct Category {
    QUuid id = QUuid::createUuid();
    QString name;
    QString color = QStringLiteral("#007AFF");
    QDateTime createdAt = QDateTime::currentDateTime();
    std::optional<QString> inputModeRawValue;
    std::optional<bool> stickToTop;
    std::optional<bool> polishTextForVoice;

    Category() = default;
    explicit Category(StoreRowTag)
        : id()
        , createdAt()
    {
    }
    Category(QString name, QString color);

    // "event" exactly is event; anything else, absent included, is note.
    InputMode inputMode() const { return rawValueOr(inputModeRawValue, InputMode::note); }

    friend bool operator==(const Category &a, const Category &b) { return a.id == b.id; }
};
