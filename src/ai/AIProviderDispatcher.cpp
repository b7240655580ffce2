#include "ai/AIProviderDispatcher.h"

#include "ai/LLMConsole.h"
#include "ai/OnDeviceLLMService.h"
#include "ai/GeminiLLMService.h"
#include "ai/LMStudioLLMService.h"
#include "ai/OllamaLLMService.h"
#include "ai/OpenAILLMService.h"

namespace {

// A key still on its way from the keyring is never replaced by no key: such a
// request is refused, not sent.
std::optional<QFuture<LLMResult>> refuseWithoutKey(const AIServiceInstance &service)
{
    if (!service.apiKeyPending)
        return std::nullopt;
    return readyFailure("The API key of the AI service is still being read from the keyring",
                        LLMServiceError::unknown(QStringLiteral(
                            "The API key is still being read from the desktop keyring. Try again in a moment.")));
}

QString baseAddress(const AIServiceInstance &service, const LocalLLMService &client)
{
    return service.endpointURL.value_or(client.configuration().defaultBaseAddress());
}

} // namespace

QFuture<LLMResult> AIProviderDispatcher::runPrompt(const AIServiceInstance &service, const AIPrompt &prompt,
                                                   const QString &content) const
{
    if (auto refused = refuseWithoutKey(service))
        return *refused;
    switch (service.provider()) {
    case AIServiceProvider::appleIntelligence:
        return appleIntelligence().runPrompt(prompt, content);
    case AIServiceProvider::openAI:
        return openAI().runPrompt(prompt, content, service.apiKey, service.modelName, openAIEndpoint());
    case AIServiceProvider::gemini:
        return gemini().runPrompt(prompt, content, service.apiKey, service.modelName);
    case AIServiceProvider::ollama:
    case AIServiceProvider::lmstudio: {
        LocalLLMService &client = local(service.provider());
        // Joined as text: a base ending in "/" gives a double slash, as typed.
        return client.runPrompt(prompt, content, service.modelName,
                                baseAddress(service, client) + client.configuration().promptRunPath);
    }
    }
    Q_UNREACHABLE();
    return {};
}

QFuture<LLMResult> AIProviderDispatcher::chat(const AIServiceInstance &service, const QString &prompt,
                                              const LLMChatHistory &history) const
{
    if (auto refused = refuseWithoutKey(service))
        return *refused;
    switch (service.provider()) {
    case AIServiceProvider::appleIntelligence:
        return appleIntelligence().chat(prompt, history);
    case AIServiceProvider::openAI:
        return openAI().chat(prompt, history, service.apiKey, service.modelName, openAIEndpoint());
    case AIServiceProvider::gemini:
        return gemini().chat(prompt, history, service.apiKey, service.modelName);
    case AIServiceProvider::ollama:
    case AIServiceProvider::lmstudio: {
        LocalLLMService &client = local(service.provider());
        return client.chat(prompt, history, baseAddress(service, client), service.modelName);
    }
    }
    Q_UNREACHABLE();
    return {};
}

OnDeviceLLMService &AIProviderDispatcher::appleIntelligence() const
{
    return m_clients.appleIntelligence ? *m_clients.appleIntelligence : OnDeviceLLMService::shared();
}

OpenAILLMService &AIProviderDispatcher::openAI() const
{
    return m_clients.openAI ? *m_clients.openAI : OpenAILLMService::shared();
}

GeminiLLMService &AIProviderDispatcher::gemini() const
{
    return m_clients.gemini ? *m_clients.gemini : GeminiLLMService::shared();
}

LocalLLMService &AIProviderDispatcher::local(AIServiceProvider provider) const
{
    if (provider == AIServiceProvider::ollama)
        return m_clients.ollama ? *m_clients.ollama : OllamaLLMService::shared();
    return m_clients.lmstudio ? *m_clients.lmstudio : LMStudioLLMService::shared();
}

QString AIProviderDispatcher::openAIEndpoint() const
{
    // A service's own endpoint is never used for OpenAI.
    return m_clients.openAIEndpoint.value_or(OpenAILLMService::defaultEndpoint());
}
