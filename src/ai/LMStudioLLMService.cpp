#include "ai/LMStudioLLMService.h"

#include "ai/LLMConsole.h"
#include "ai/LocalRequestTimeout.h"
#include "ai/PromptFraming.h"
#include "model/AIServiceInstance.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>

namespace {

const QString providerName = QStringLiteral("LM Studio");

} // namespace

LMStudioLLMService::LMStudioLLMService(QObject *parent)
    : QObject(parent)
    , m_exchange(providerName, LLMHttpExchange::ErrorBodyShape::errorObjectWithMessage)
{
}

LMStudioLLMService &LMStudioLLMService::shared()
{
    static QPointer<LMStudioLLMService> instance;
    if (!instance) {
        instance = new LMStudioLLMService(QCoreApplication::instance());
        instance->setRequestTimeout(localRequestTimeout(defaultRequestTimeout));
    }
    return *instance;
}

QString LMStudioLLMService::defaultBaseAddress()
{
    return AIServiceProviders::defaultEndpoint(AIServiceProvider::lmstudio);
}

QFuture<LLMHttpExchange::ModelList> LMStudioLLMService::fetchModels(const QString &baseAddress)
{
    // Joined as text: a base ending in "/" gives two slashes, as the user typed it.
    return m_exchange.fetchModelList(baseAddress + QStringLiteral("/v1/models"), m_modelListTimeout,
                                     QStringLiteral("data"), QStringLiteral("id"));
}

QFuture<LLMResult> LMStudioLLMService::runPrompt(const AIPrompt &prompt, const QString &content, const QString &model,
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

    printLLMConsoleLine(QStringLiteral("Running LM Studio chat with prompt: ") + prompt.title);
    const QJsonArray messages = PromptFraming::chatCompletionMessages(prompt, content);
    return send(endpoint, model, messages, LLMHttpExchange::ReplyUse::promptRun);
}

QFuture<LLMResult> LMStudioLLMService::chat(const QString &prompt, const LLMChatHistory &history,
                                            const QString &baseAddress, const QString &model)
{
    const QString address = baseAddress + QStringLiteral("/v1/chat/completions");
    if (prompt.isEmpty())
        return readyFailure("Error: Prompt is empty", LLMServiceError::emptyContent());
    if (model.isEmpty())
        return readyFailure("Error: Model is missing", LLMServiceError::missingModel(providerName));
    if (!LLMHttpExchange::isValidAddress(address))
        return readyFailure("Error: Invalid endpoint path", LLMServiceError::invalidEndpoint());

    printLLMConsoleLine(QStringLiteral("LM Studio chat - Prompt: ") + prompt);
    const QJsonArray messages = PromptFraming::chatCompletionMessages(history, prompt);
    return send(address, model, messages, LLMHttpExchange::ReplyUse::chat);
}

QFuture<LLMResult> LMStudioLLMService::send(const QString &address, const QString &model, const QJsonArray &messages,
                                            LLMHttpExchange::ReplyUse use)
{
    const QJsonObject body{{QStringLiteral("model"), model}, {QStringLiteral("messages"), messages}};
    return m_exchange.postCompletion(QNetworkRequest(LLMHttpExchange::addressUrl(address)), body, m_requestTimeout,
                                     LLMHttpExchange::readChatCompletionContent, use);
}
