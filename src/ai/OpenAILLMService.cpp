#include "ai/OpenAILLMService.h"

#include "ai/LLMConsole.h"
#include "ai/PromptFraming.h"
#include "model/AIServiceInstance.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>

namespace {

const QString providerName = QStringLiteral("OpenAI");

} // namespace

OpenAILLMService::OpenAILLMService(QObject *parent)
    : QObject(parent)
    , m_exchange(providerName, LLMHttpExchange::ErrorBodyShape::errorObjectWithMessage)
{
}

OpenAILLMService &OpenAILLMService::shared()
{
    static QPointer<OpenAILLMService> instance;
    if (!instance)
        instance = new OpenAILLMService(QCoreApplication::instance());
    return *instance;
}

QString OpenAILLMService::defaultEndpoint()
{
    return AIServiceProviders::defaultEndpoint(AIServiceProvider::openAI);
}

QFuture<LLMResult> OpenAILLMService::runPrompt(const AIPrompt &prompt, const QString &content, const QString &apiKey,
                                               const QString &model, const QString &endpoint)
{
    const QString key = apiKey.trimmed();
    if (prompt.promptText.isEmpty())
        return readyFailure("Error: Prompt text is empty", LLMServiceError::emptyPrompt());
    if (content.isEmpty())
        return readyFailure("Error: Content is empty", LLMServiceError::emptyContent());
    if (key.isEmpty())
        return readyFailure("Error: API key is missing", LLMServiceError::missingAPIKey(providerName));
    if (LLMHttpExchange::hasControlCharacter(key))
        return readyFailure("Error: API key contains control characters", LLMServiceError::invalidAPIKey(providerName));
    if (model.isEmpty())
        return readyFailure("Error: Model is missing", LLMServiceError::missingModel(providerName));
    if (!LLMHttpExchange::isValidAddress(endpoint))
        return readyFailure("Error: Invalid endpoint path", LLMServiceError::invalidEndpoint());

    printLLMConsoleLine(QStringLiteral("Running OpenAI chat with prompt: ") + prompt.title);
    const QJsonArray messages = PromptFraming::chatCompletionMessages(prompt, content);
    return send(endpoint, key, model, messages, LLMHttpExchange::ReplyUse::promptRun);
}

QFuture<LLMResult> OpenAILLMService::chat(const QString &prompt, const LLMChatHistory &history, const QString &apiKey,
                                          const QString &model, const QString &endpoint)
{
    const QString key = apiKey.trimmed();
    if (prompt.isEmpty())
        return readyFailure("Error: Prompt is empty", LLMServiceError::emptyContent());
    if (key.isEmpty())
        return readyFailure("Error: API key is missing", LLMServiceError::missingAPIKey(providerName));
    if (LLMHttpExchange::hasControlCharacter(key))
        return readyFailure("Error: API key contains control characters", LLMServiceError::invalidAPIKey(providerName));
    if (model.isEmpty())
        return readyFailure("Error: Model is missing", LLMServiceError::missingModel(providerName));
    if (!LLMHttpExchange::isValidAddress(endpoint))
        return readyFailure("Error: Invalid endpoint path", LLMServiceError::invalidEndpoint());

    printLLMConsoleLine(QStringLiteral("OpenAI chat - Prompt: ") + prompt);
    const QJsonArray messages = PromptFraming::chatCompletionMessages(history, prompt);
    return send(endpoint, key, model, messages, LLMHttpExchange::ReplyUse::chat);
}

QFuture<LLMResult> OpenAILLMService::send(const QString &endpoint, const QString &trimmedKey, const QString &model,
                                          const QJsonArray &messages, LLMHttpExchange::ReplyUse use)
{
    QNetworkRequest request(LLMHttpExchange::addressUrl(endpoint));
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + trimmedKey.toUtf8());
    // A redirect to another host would carry the key there.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    const QJsonObject body{{QStringLiteral("model"), model}, {QStringLiteral("messages"), messages}};
    return m_exchange.postCompletion(request, body, m_requestTimeout, LLMHttpExchange::readChatCompletionContent, use,
                                     trimmedKey);
}
