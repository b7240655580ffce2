#include "ai/LocalLLMService.h"

#include "ai/LLMConsole.h"
#include "ai/LLMPreconditions.h"
#include "ai/PromptFraming.h"

#include <QJsonArray>

namespace {

// An Ollama generation reply: "response", a string.
std::optional<QString> readGeneration(const QJsonObject &body)
{
    const QJsonValue response = body.value(QLatin1String("response"));
    if (!response.isString())
        return std::nullopt;
    return response.toString();
}

// An Ollama chat reply: "message", an object, and its string "content".
std::optional<QString> readChatMessage(const QJsonObject &body)
{
    const QJsonValue message = body.value(QLatin1String("message"));
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    if (!message.isObject() || !content.isString())
        return std::nullopt;
    return content.toString();
}

// Ollama's generate operation takes one prompt, so the two texts are joined.
QJsonObject generationPrompt(const AIPrompt &prompt, const QString &content)
{
    return QJsonObject{
        {QStringLiteral("prompt"),
         PromptFraming::instruction(prompt.promptText) + QStringLiteral("\n\n") + PromptFraming::wrappedInput(content)}};
}

QJsonObject chatCompletionPrompt(const AIPrompt &prompt, const QString &content)
{
    return QJsonObject{{QStringLiteral("messages"), PromptFraming::chatCompletionMessages(prompt, content)}};
}

} // namespace

LocalLLMConfiguration LocalLLMConfiguration::ollama()
{
    return {
        .provider = AIServiceProvider::ollama,
        .promptRunPath = QStringLiteral("/api/generate"),
        .chatPath = QStringLiteral("/api/chat"),
        .modelListPath = QStringLiteral("/api/tags"),
        .modelListMember = QStringLiteral("models"),
        .modelIdMember = QStringLiteral("name"),
        .errorBodyShape = LLMHttpExchange::ErrorBodyShape::errorString,
        // Without it the server streams the reply as many JSON lines.
        .fixedBodyMembers = QJsonObject{{QStringLiteral("stream"), false}},
        .promptRunMembers = generationPrompt,
        .readPromptRunReply = readGeneration,
        .readChatReply = readChatMessage,
    };
}

LocalLLMConfiguration LocalLLMConfiguration::lmStudio()
{
    return {
        .provider = AIServiceProvider::lmstudio,
        .promptRunPath = QStringLiteral("/v1/chat/completions"),
        .chatPath = QStringLiteral("/v1/chat/completions"),
        .modelListPath = QStringLiteral("/v1/models"),
        .modelListMember = QStringLiteral("data"),
        .modelIdMember = QStringLiteral("id"),
        .errorBodyShape = LLMHttpExchange::ErrorBodyShape::errorObjectWithMessage,
        .fixedBodyMembers = {},
        .promptRunMembers = chatCompletionPrompt,
        .readPromptRunReply = LLMHttpExchange::readChatCompletionContent,
        .readChatReply = LLMHttpExchange::readChatCompletionContent,
    };
}

LocalLLMService::LocalLLMService(LocalLLMConfiguration configuration, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_exchange(m_configuration.providerName(), m_configuration.errorBodyShape)
{
}

QFuture<LLMHttpExchange::ModelList> LocalLLMService::fetchModels(const QString &baseAddress)
{
    // Joined as text: a base ending in "/" gives two slashes, as the user typed it.
    return m_exchange.fetchModelList(baseAddress + m_configuration.modelListPath, m_modelListTimeout,
                                     m_configuration.modelListMember, m_configuration.modelIdMember);
}

QFuture<LLMResult> LocalLLMService::runPrompt(const AIPrompt &prompt, const QString &content, const QString &model,
                                              const QString &endpoint)
{
    const LLMPreconditions preconditions{
        .provider = m_configuration.providerName(), .apiKey = std::nullopt, .model = model, .address = endpoint};
    if (auto refused = preconditions.refusePromptRun(prompt, content))
        return *refused;

    printLLMConsoleLine(QStringLiteral("Running %1 chat with prompt: %2").arg(preconditions.provider, prompt.title));
    return send(endpoint, model, m_configuration.promptRunMembers(prompt, content), m_configuration.readPromptRunReply,
                LLMHttpExchange::ReplyUse::promptRun);
}

QFuture<LLMResult> LocalLLMService::chat(const QString &prompt, const LLMChatHistory &history,
                                         const QString &baseAddress, const QString &model)
{
    const QString address = baseAddress + m_configuration.chatPath;
    const LLMPreconditions preconditions{
        .provider = m_configuration.providerName(), .apiKey = std::nullopt, .model = model, .address = address};
    if (auto refused = preconditions.refuseChat(prompt))
        return *refused;

    printLLMConsoleLine(QStringLiteral("%1 chat - Prompt: %2").arg(preconditions.provider, prompt));
    const QJsonObject messages{{QStringLiteral("messages"), PromptFraming::chatCompletionMessages(history, prompt)}};
    return send(address, model, messages, m_configuration.readChatReply, LLMHttpExchange::ReplyUse::chat);
}

QFuture<LLMResult> LocalLLMService::send(const QString &address, const QString &model, const QJsonObject &textMembers,
                                         LLMHttpExchange::ReplyReader readReply, LLMHttpExchange::ReplyUse use)
{
    QJsonObject body = m_configuration.fixedBodyMembers;
    body.insert(QStringLiteral("model"), model);
    for (auto it = textMembers.begin(); it != textMembers.end(); ++it)
        body.insert(it.key(), it.value());
    return m_exchange.postCompletion(QNetworkRequest(LLMHttpExchange::addressUrl(address)), body, m_requestTimeout,
                                     std::move(readReply), use);
}
