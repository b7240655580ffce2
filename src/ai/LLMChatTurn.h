#pragma once

#include <QList>
#include <QString>

// One earlier turn of a conversation handed to a provider client's chat. Callers
// pass the roles "user" and "assistant"; each client maps them its own way.
struct LLMChatTurn {
    QString role;
    QString content;

    friend bool operator==(const LLMChatTurn &, const LLMChatTurn &) = default;
};

using LLMChatHistory = QList<LLMChatTurn>;
