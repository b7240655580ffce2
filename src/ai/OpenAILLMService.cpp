#include "ai/OpenAILLMService.h"

#include "ai/LLMConsole.h"
#include "ai/LLMPreconditions.h"
#include "ai/PromptFraming.h"
#include "model/AIServiceInstance.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>

namespace {

const QString providerName = QStringLiteral("OpenAI");

LLMPreconditions preconditions(const QString &trimmedKey, const QString &model, const QString &endpoint)
{
    return {.provider = providerName, .apiKey = trimmedKey, .model = model, .address = endpoint};
}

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
    if (auto refused = preconditions(key, model, endpoint).refusePromptRun(prompt, content))
        return *refused;

    printLLMConsoleLine(QStringLiteral("Running OpenAI chat with prompt: ") + prompt.title);
    const QJsonArray messages = PromptFraming::chatCompletionMessages(prompt, content);
    return send(endpoint, key, model, messages, LLMHttpExchange::ReplyUse::promptRun);
}

QFuture<LLMResult> OpenAILLMService::chat(const QString &prompt, const LLMChatHistory &history, const QString &apiKey,
                                          const QString &model, const QString &endpoint)
{
    const QString key = apiKey.trimmed();
    if (auto refused = preconditions(key, model, endpoint).refuseChat(prompt))
        return *refused;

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
