#pragma once

#include "ai/LLMChatTurn.h"
#include "ai/LLMHttpExchange.h"
#include "ai/LLMResult.h"
#include "ai/LLMServiceError.h"
#include "model/AIPrompt.h"

#include <QFuture>
#include <QObject>
#include <QStringList>

#include <chrono>

// Client of an Ollama server (its own HTTP API, no key, no streaming).
// fetchModels and chat take the server's base address and append their paths;
// runPrompt takes the complete generate address.
class OllamaLLMService : public QObject
{
    Q_OBJECT
public:
    using ServiceError = LLMServiceError;

    // Local models may take minutes to answer; the model list should be quick.
    static constexpr std::chrono::milliseconds defaultRequestTimeout{std::chrono::seconds(300)};
    static constexpr std::chrono::milliseconds defaultModelListTimeout{std::chrono::seconds(10)};

    explicit OllamaLLMService(QObject *parent = nullptr);

    static OllamaLLMService &shared();
    // The server's default base address on the local machine.
    static QString defaultBaseAddress();

    // The model names the server offers, in its order, or why it offers none.
    QFuture<LLMHttpExchange::ModelList> fetchModels(const QString &baseAddress);
    QFuture<LLMResult> runPrompt(const AIPrompt &prompt, const QString &content, const QString &model,
                                 const QString &endpoint);
    QFuture<LLMResult> chat(const QString &prompt, const LLMChatHistory &history, const QString &baseAddress,
                            const QString &model);

    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    std::chrono::milliseconds modelListTimeout() const { return m_modelListTimeout; }
    void setModelListTimeout(std::chrono::milliseconds timeout) { m_modelListTimeout = timeout; }
    qint64 maxReplyBytes() const { return m_exchange.maxReplyBytes(); }
    void setMaxReplyBytes(qint64 bytes) { m_exchange.setMaxReplyBytes(bytes); }

private:
    LLMHttpExchange m_exchange;
    std::chrono::milliseconds m_requestTimeout = defaultRequestTimeout;
    std::chrono::milliseconds m_modelListTimeout = defaultModelListTimeout;
};
