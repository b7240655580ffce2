#include "ai/LLMPreconditions.h"

#include "ai/LLMConsole.h"
#include "ai/LLMHttpExchange.h"

std::optional<QFuture<LLMResult>> LLMPreconditions::refusePromptRun(const AIPrompt &prompt, const QString &content) const
{
    // Empty means no characters: a prompt or content of blanks is sent.
    if (prompt.promptText.isEmpty())
        return readyFailure("Error: Prompt text is empty", LLMServiceError::emptyPrompt());
    if (content.isEmpty())
        return readyFailure("Error: Content is empty", LLMServiceError::emptyContent());
    return refuseProviderArguments();
}

std::optional<QFuture<LLMResult>> LLMPreconditions::refuseChat(const QString &prompt) const
{
    if (prompt.isEmpty())
        return readyFailure("Error: Prompt is empty", LLMServiceError::emptyContent());
    return refuseProviderArguments();
}

std::optional<QFuture<LLMResult>> LLMPreconditions::refuseProviderArguments() const
{
    if (apiKey && apiKey->isEmpty())
        return readyFailure("Error: API key is missing", LLMServiceError::missingAPIKey(provider));
    if (apiKey && LLMHttpExchange::hasControlCharacter(*apiKey))
        return readyFailure("Error: API key contains control characters", LLMServiceError::invalidAPIKey(provider));
    if (model && model->isEmpty())
        return readyFailure("Error: Model is missing", LLMServiceError::missingModel(provider));
    if (address && !LLMHttpExchange::isValidAddress(*address))
        return readyFailure(invalidAddressLine, LLMServiceError::invalidEndpoint());
    return std::nullopt;
}
