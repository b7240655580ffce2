#include "ai/LLMServiceError.h"

LLMServiceError LLMServiceError::apiError(const QString &message)
{
    return {Case::apiError, message};
}

LLMServiceError LLMServiceError::networkError(QNetworkReply::NetworkError code, const QString &errorDescription)
{
    LLMServiceError error(Case::networkError, errorDescription);
    error.m_networkCode = code;
    return error;
}

LLMServiceError LLMServiceError::unknown(const QString &message)
{
    return {Case::unknown, message};
}

LLMServiceError LLMServiceError::unsupportedOS()
{
    return {Case::unsupportedOS};
}

LLMServiceError LLMServiceError::emptyPrompt()
{
    return {Case::emptyPrompt};
}

LLMServiceError LLMServiceError::emptyContent()
{
    return {Case::emptyContent};
}

LLMServiceError LLMServiceError::missingAPIKey(const QString &provider)
{
    return {Case::missingAPIKey, {}, provider};
}

LLMServiceError LLMServiceError::missingModel(const QString &provider)
{
    return {Case::missingModel, {}, provider};
}

LLMServiceError LLMServiceError::invalidEndpoint()
{
    return {Case::invalidEndpoint};
}

LLMServiceError LLMServiceError::invalidResponse(const QString &provider)
{
    return {Case::invalidResponse, {}, provider};
}

LLMServiceError LLMServiceError::invalidAPIKey(const QString &provider)
{
    return {Case::invalidAPIKey, {}, provider};
}

QString LLMServiceError::description() const
{
    switch (m_case) {
    case Case::apiError:
        return QStringLiteral("API Error: ") + m_message;
    case Case::networkError:
        return QStringLiteral("Network Error: ") + m_message;
    case Case::unknown:
        return QStringLiteral("Unknown Error: ") + m_message;
    case Case::unsupportedOS:
        return QStringLiteral("Apple Intelligence LLM is not supported on this OS version.");
    case Case::emptyPrompt:
        return QStringLiteral("Prompt text cannot be empty.");
    case Case::emptyContent:
        return QStringLiteral("Content cannot be empty.");
    case Case::missingAPIKey:
        return m_provider + QStringLiteral(" API key is not configured.");
    case Case::missingModel:
        return m_provider + QStringLiteral(" model is not configured.");
    case Case::invalidEndpoint:
        return QStringLiteral("Invalid API endpoint.");
    case Case::invalidResponse:
        return QStringLiteral("Invalid response from ") + m_provider + QLatin1Char('.');
    case Case::invalidAPIKey:
        return m_provider
            + QStringLiteral(" API key contains a line break or another control character. Enter it again.");
    }
    return {};
}
