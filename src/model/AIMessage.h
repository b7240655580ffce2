#pragma once

#include "model/StoreRowTag.h"

#include "model/RawEnum.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One line of the Ask-AI conversation.
struct AIMessage {
    enum class MessageRole { user, assistant, system };

    QUuid id = QUuid::createUuid();
    QString content;
    QDateTime timestamp = QDateTime::currentDateTime();
    MessageRole role = MessageRole::user;
    std::optional<QString> providerRawValue;
    std::optional<QString> promptTitle;

    AIMessage() = default;
    explicit AIMessage(StoreRowTag)
        : id()
        , timestamp()
    {
    }
    AIMessage(QString content, QDateTime timestamp, MessageRole role,
              std::optional<QString> providerRawValue = std::nullopt, std::optional<QString> promptTitle = std::nullopt)
        : content(std::move(content))
        , timestamp(std::move(timestamp))
        , role(role)
        , providerRawValue(std::move(providerRawValue))
        , promptTitle(std::move(promptTitle))
    {
    }

    friend bool operator==(const AIMessage &a, const AIMessage &b) { return a.id == b.id; }
};

template <>
struct RawEnumTraits<AIMessage::MessageRole> {
    static constexpr std::array<std::pair<AIMessage::MessageRole, const char *>, 3> table{{
        {AIMessage::MessageRole::user, "user"},
        {AIMessage::MessageRole::assistant, "assistant"},
        {AIMessage::MessageRole::system, "system"},
    }};
};
