#include "model/AIServiceInstance.h"

namespace AIServiceProviders {

QStringList availableModels(AIServiceProvider provider)
{
    switch (provider) {
    case AIServiceProvider::appleIntelligence:
        return {QStringLiteral("apple-intelligence")};
    case AIServiceProvider::openAI:
        return {QStringLiteral("gpt-5.2"),          QStringLiteral("gpt-5"),        QStringLiteral("gpt-5-mini"),
                QStringLiteral("gpt-5-nano"),       QStringLiteral("gpt-4o-mini"),  QStringLiteral("gpt-4o"),
                QStringLiteral("gpt-4.1"),          QStringLiteral("gpt-4.1-mini"), QStringLiteral("gpt-3.5-turbo"),
                QStringLiteral("gpt-3.5-turbo-16k")};
    case AIServiceProvider::gemini:
        return {QStringLiteral("gemini-3-pro-preview"),  QStringLiteral("gemini-3-flash-preview"),
                QStringLiteral("gemini-2.5-pro"),        QStringLiteral("gemini-2.5-flash"),
                QStringLiteral("gemini-2.5-flash-lite"), QStringLiteral("gemini-2.0-flash"),
                QStringLiteral("gemini-2.0-flash-lite"), QStringLiteral("gemini-1.5-flash"),
                QStringLiteral("gemini-1.5-flash-8b"),   QStringLiteral("gemini-1.5-pro")};
    case AIServiceProvider::ollama:
    case AIServiceProvider::lmstudio:
        return {};
    }
    return {};
}

QString defaultModelName(AIServiceProvider provider)
{
    switch (provider) {
    case AIServiceProvider::ollama:
        return QStringLiteral("llama3.2");
    case AIServiceProvider::lmstudio:
        return QStringLiteral("local-model");
    default:
        return availableModels(provider).value(0);
    }
}

QString defaultEndpoint(AIServiceProvider provider)
{
    switch (provider) {
    case AIServiceProvider::appleIntelligence:
        return QString();
    case AIServiceProvider::openAI:
        return QStringLiteral("https://api.openai.com/v1/chat/completions");
    case AIServiceProvider::gemini:
        return QStringLiteral("https://generativelanguage.googleapis.com/v1beta/models");
    case AIServiceProvider::ollama:
        return QStringLiteral("http://localhost:11434");
    case AIServiceProvider::lmstudio:
        return QStringLiteral("http://localhost:1234");
    }
    return QString();
}

} // namespace AIServiceProviders

AIServiceInstance::AIServiceInstance(AIServiceProvider provider, std::optional<QString> name,
                                     std::optional<QString> modelName, QString apiKey,
                                     std::optional<QString> endpointURL, bool isDefault)
    : name(std::move(name))
    , providerRawValue(toRawValue(provider))
    , modelName(modelName.value_or(AIServiceProviders::defaultModelName(provider)))
    , apiKey(std::move(apiKey))
    , endpointURL(endpointURL ? std::move(endpointURL)
                              : std::optional<QString>(AIServiceProviders::defaultEndpoint(provider)))
    , isDefault(isDefault)
{
    createdAt = QDateTime::currentDateTime();
    updatedAt = QDateTime::currentDateTime();
}
