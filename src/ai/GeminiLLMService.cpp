#include "ai/GeminiLLMService.h"

#include "ai/LLMConsole.h"
#include "ai/LLMPreconditions.h"
#include "ai/PromptFraming.h"
#include "model/AIServiceInstance.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>

namespace {

const QString providerName = QStringLiteral("Gemini");

LLMPreconditions preconditions(const QString &trimmedKey, const QString &model, const QString &address)
{
    return {.provider = providerName,
            .apiKey = trimmedKey,
            .model = model,
            .address = address,
            .invalidAddressLine = "Error: Invalid endpoint URL"};
}

QJsonObject turn(const QString &role, const QString &text)
{
    return QJsonObject{{QStringLiteral("role"), role},
                       {QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), text}}}}};
}

// The first element of a non-empty array of objects.
std::optional<QJsonObject> firstObject(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.isEmpty())
        return std::nullopt;
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            return std::nullopt;
    }
    return array.first().toObject();
}

// candidates[0].content.parts[0].text, a string.
std::optional<QString> readCandidateText(const QJsonObject &body)
{
    const std::optional<QJsonObject> candidate = firstObject(body.value(QLatin1String("candidates")));
    if (!candidate)
        return std::nullopt;
    const QJsonValue content = candidate->value(QLatin1String("content"));
    if (!content.isObject())
        return std::nullopt;
    const std::optional<QJsonObject> part = firstObject(content.toObject().value(QLatin1String("parts")));
    if (!part)
        return std::nullopt;
    const QJsonValue text = part->value(QLatin1String("text"));
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}

} // namespace

GeminiLLMService::GeminiLLMService(QObject *parent)
    : GeminiLLMService(defaultModelsBase(), parent)
{
}

GeminiLLMService::GeminiLLMService(QString modelsBase, QObject *parent)
    : QObject(parent)
    , m_modelsBase(std::move(modelsBase))
    , m_exchange(providerName, LLMHttpExchange::ErrorBodyShape::errorObjectWithMessage)
{
}

GeminiLLMService &GeminiLLMService::shared()
{
    static QPointer<GeminiLLMService> instance;
    if (!instance)
        instance = new GeminiLLMService(QCoreApplication::instance());
    return *instance;
}

QString GeminiLLMService::defaultModelsBase()
{
    return AIServiceProviders::defaultEndpoint(AIServiceProvider::gemini) + QLatin1Char('/');
}

QFuture<LLMResult> GeminiLLMService::runPrompt(const AIPrompt &prompt, const QString &content,
                                               const QString &untrimmedKey, const QString &model)
{
    const QString apiKey = untrimmedKey.trimmed();
    // The model name goes in unchanged: neither trimmed nor percent-encoded.
    const QString address = m_modelsBase + model + QStringLiteral(":generateContent");
    if (auto refused = preconditions(apiKey, model, address).refusePromptRun(prompt, content))
        return *refused;

    printLLMConsoleLine(QStringLiteral("Running Gemini chat with prompt: ") + prompt.title);
    const QJsonArray contents{turn(QStringLiteral("user"), PromptFraming::instruction(prompt.promptText)),
                              turn(QStringLiteral("user"), PromptFraming::wrappedInput(content))};
    return send(address, apiKey, contents, LLMHttpExchange::ReplyUse::promptRun);
}

QFuture<LLMResult> GeminiLLMService::chat(const QString &prompt, const LLMChatHistory &history,
                                          const QString &untrimmedKey, const QString &model)
{
    const QString apiKey = untrimmedKey.trimmed();
    const QString address = m_modelsBase + model + QStringLiteral(":generateContent");
    if (auto refused = preconditions(apiKey, model, address).refuseChat(prompt))
        return *refused;

    printLLMConsoleLine(QStringLiteral("Gemini chat - Prompt: ") + prompt);
    QJsonArray contents;
    for (const LLMChatTurn &pair : history)
        contents.append(
            turn(pair.role == QLatin1String("user") ? QStringLiteral("user") : QStringLiteral("model"), pair.content));
    contents.append(turn(QStringLiteral("user"), prompt));
    return send(address, apiKey, contents, LLMHttpExchange::ReplyUse::chat);
}

QFuture<LLMResult> GeminiLLMService::send(const QString &address, const QString &apiKey, const QJsonArray &contents,
                                          LLMHttpExchange::ReplyUse use)
{
    QNetworkRequest request(LLMHttpExchange::addressUrl(address));
    request.setRawHeader(QByteArrayLiteral("X-goog-api-key"), apiKey.toUtf8());
    // A redirect to another host would carry the key there.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    const QJsonObject body{{QStringLiteral("contents"), contents}};
    return m_exchange.postCompletion(request, body, m_requestTimeout, readCandidateText, use, apiKey);
}
