#include "ai/OllamaLLMService.h"

#include "ai/LLMConsole.h"
#include "ai/LocalRequestTimeout.h"
#include "ai/PromptFraming.h"
#include "model/AIServiceInstance.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>

namespace {

const QString providerName = QStringLiteral("Ollama");

// A generation reply: "response", a string.
std::optional<QString> readGeneration(const QJsonObject &body)
{
    const QJsonValue response = body.value(QLatin1String("response"));
    if (!response.isString())
        return std::nullopt;
    return response.toString();
}

// A chat reply: "message", an object, and its string "content".
std::optional<QString> readChatMessage(const QJsonObject &body)
{
    const QJsonValue message = body.value(QLatin1String("message"));
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    if (!message.isObject() || !content.isString())
        return std::nullopt;
    return content.toString();
}

} // namespace

OllamaLLMService::OllamaLLMService(QObject *parent)
    : QObject(parent)
    , m_exchange(providerName, LLMHttpExchange::ErrorBodyShape::errorString)
{
}

OllamaLLMService &OllamaLLMService::shared()
{
    static QPointer<OllamaLLMService> instance;
    if (!instance) {
        instance = new OllamaLLMService(QCoreApplication::instance());
        instance->setRequestTimeout(localRequestTimeout(defaultRequestTimeout));
    }
    return *instance;
}

QString OllamaLLMService::defaultBaseAddress()
{
    return AIServiceProviders::defaultEndpoint(AIServiceProvider::ollama);
}

QFuture<LLMHttpExchange::ModelList> OllamaLLMService::fetchModels(const QString &baseAddress)
{
    // Joined as text: a base ending in "/" gives two slashes, as the user typed it.
    return m_exchange.fetchModelList(baseAddress + QStringLiteral("/api/tags"), m_modelListTimeout,
                                     QStringLiteral("models"), QStringLiteral("name"));
}

QFuture<LLMResult> OllamaLLMService::runPrompt(const AIPrompt &prompt, const QString &content, const QString &model,
                                               const QString &endpoint)
{
    if (prompt.promptText.isEmpty())
        return readyFailure("Error: Prompt text is empty", LLMServiceError::emptyPrompt());
    if (content.isEmpty())
        return readyFailure("Error: Content is empty", LLMServiceError::emptyContent());
    if (model.isEmpty())
        return readyFailure("Error: Model is missing", LLMServiceError::missingModel(providerName));
    if (!LLMHttpExchange::isValidAddress(endpoint))
        return readyFailure("Error: Invalid endpoint path", LLMServiceError::invalidEndpoint());

    printLLMConsoleLine(QStringLiteral("Running Ollama chat with prompt: ") + prompt.title);
    const QString generationPrompt = PromptFraming::instruction(prompt.promptText) + QStringLiteral("\n\n")
        + PromptFraming::wrappedInput(content);
    const QJsonObject body{{QStringLiteral("model"), model},
                           {QStringLiteral("prompt"), generationPrompt},
                           {QStringLiteral("stream"), false}};
    return m_exchange.postCompletion(QNetworkRequest(LLMHttpExchange::addressUrl(endpoint)), body, m_requestTimeout,
                                     readGeneration, LLMHttpExchange::ReplyUse::promptRun);
}

QFuture<LLMResult> OllamaLLMService::chat(const QString &prompt, const LLMChatHistory &history,
                                          const QString &baseAddress, const QString &model)
{
    const QString address = baseAddress + QStringLiteral("/api/chat");
    if (prompt.isEmpty())
        return readyFailure("Error: Prompt is empty", LLMServiceError::emptyContent());
    if (model.isEmpty())
        return readyFailure("Error: Model is missing", LLMServiceError::missingModel(providerName));
    if (!LLMHttpExchange::isValidAddress(address))
        return readyFailure("Error: Invalid endpoint path", LLMServiceError::invalidEndpoint());

    printLLMConsoleLine(QStringLiteral("Ollama chat - Prompt: ") + prompt);
    QJsonArray messages;
    for (const LLMChatTurn &turn : history)
        messages.append(QJsonObject{{QStringLiteral("role"), turn.role}, {QStringLiteral("content"), turn.content}});
    messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}});
    const QJsonObject body{
        {QStringLiteral("model"), model}, {QStringLiteral("messages"), messages}, {QStringLiteral("stream"), false}};
    return m_exchange.postCompletion(QNetworkRequest(LLMHttpExchange::addressUrl(address)), body, m_requestTimeout,
                                     readChatMessage, LLMHttpExchange::ReplyUse::chat);
}
