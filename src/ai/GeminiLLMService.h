#pragma once

#include "ai/LLMChatTurn.h"
#include "ai/LLMHttpExchange.h"
#include "ai/LLMResult.h"
#include "ai/LLMServiceError.h"
#include "model/AIPrompt.h"

#include <QFuture>
#include <QObject>

#include <chrono>

// Client of the Gemini API's generate-content operation. Its address is fixed:
// the models base, the model name and ":generateContent"; a service's stored
// endpoint is not used. The key goes only into the "X-goog-api-key" header.
class GeminiLLMService : public QObject
{
    Q_OBJECT
public:
    using ServiceError = LLMServiceError;

    static constexpr std::chrono::milliseconds defaultRequestTimeout{std::chrono::seconds(60)};

    // The public Gemini API.
    explicit GeminiLLMService(QObject *parent = nullptr);
    // Another models base, ending in "/" (a local server in tests).
    explicit GeminiLLMService(QString modelsBase, QObject *parent = nullptr);

    static GeminiLLMService &shared();
    // The Gemini API's public models base, ending in "/".
    static QString defaultModelsBase();

    QFuture<LLMResult> runPrompt(const AIPrompt &prompt, const QString &content, const QString &apiKey,
                                 const QString &model);
    QFuture<LLMResult> chat(const QString &prompt, const LLMChatHistory &history, const QString &apiKey,
                            const QString &model);

    QString modelsBase() const { return m_modelsBase; }
    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    qint64 maxReplyBytes() const { return m_exchange.maxReplyBytes(); }
    void setMaxReplyBytes(qint64 bytes) { m_exchange.setMaxReplyBytes(bytes); }

private:
    QFuture<LLMResult> send(const QString &address, const QString &apiKey, const QJsonArray &contents,
                            LLMHttpExchange::ReplyUse use);

    QString m_modelsBase;
    LLMHttpExchange m_exchange;
    std::chrono::milliseconds m_requestTimeout = defaultRequestTimeout;
};
