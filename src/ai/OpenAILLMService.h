#pragma once

#include "ai/LLMChatTurn.h"
#include "ai/LLMHttpExchange.h"
#include "ai/LLMResult.h"
#include "ai/LLMServiceError.h"
#include "model/AIPrompt.h"

#include <QFuture>
#include <QObject>

#include <chrono>

// Client of OpenAI's chat-completions API. It sends to whatever endpoint it is
// given; callers pass defaultEndpoint(). The key goes only into the
// "Authorization" header of that request.
class OpenAILLMService : public QObject
{
    Q_OBJECT
public:
    using ServiceError = LLMServiceError;

    static constexpr std::chrono::milliseconds defaultRequestTimeout{std::chrono::seconds(60)};

    explicit OpenAILLMService(QObject *parent = nullptr);

    // The process-wide client, created on first use on the GUI thread and owned by
    // the application object.
    static OpenAILLMService &shared();
    // OpenAI's public chat-completions address.
    static QString defaultEndpoint();

    QFuture<LLMResult> runPrompt(const AIPrompt &prompt, const QString &content, const QString &apiKey,
                                 const QString &model, const QString &endpoint);
    QFuture<LLMResult> chat(const QString &prompt, const LLMChatHistory &history, const QString &apiKey,
                            const QString &model, const QString &endpoint);

    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    qint64 maxReplyBytes() const { return m_exchange.maxReplyBytes(); }
    void setMaxReplyBytes(qint64 bytes) { m_exchange.setMaxReplyBytes(bytes); }

private:
    QFuture<LLMResult> send(const QString &endpoint, const QString &trimmedKey, const QString &model,
                            const QJsonArray &messages, LLMHttpExchange::ReplyUse use);

    LLMHttpExchange m_exchange;
    std::chrono::milliseconds m_requestTimeout = defaultRequestTimeout;
};
