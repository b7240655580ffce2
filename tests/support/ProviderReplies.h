#pragma once

#include <QByteArray>
#include <QString>

// Reply bodies as each AI provider's server sends them, for canned test replies.
namespace ProviderReplies {
QByteArray chatCompletion(const QString &text); // OpenAI and LM Studio
QByteArray geminiReply(const QString &text);
QByteArray ollamaChatReply(const QString &text); // "/api/chat"
QByteArray ollamaGenerateReply(const QString &text); // "/api/generate"
} // namespace ProviderReplies
