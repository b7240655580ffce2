#pragma once

#include "model/StoreRowTag.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

struct Comment {
    QUuid id = QUuid::createUuid();
    QString content;
    QDateTime timestamp = QDateTime::currentDateTime();
    std::optional<QUuid> noteId;

    Comment() = default;
    explicit Comment(StoreRowTag)
        : id()
        , timestamp()
    {
    }
    Comment(QString content, QDateTime timestamp, std::optional<QUuid> note)
        : content(std::move(content))
        , timestamp(std::move(timestamp))
        , noteId(note)
    {
    }

    friend bool operator==(const Comment &a, const Comment &b) { return a.id == b.id; }
};
