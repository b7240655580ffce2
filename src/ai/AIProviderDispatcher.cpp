#include "ai/AIProviderDispatcher.h"

#include "ai/OnDeviceLLMService.h"
#include "ai/GeminiLLMService.h"
#include "ai/LMStudioLLMService.h"
#include "ai/OllamaLLMService.h"
#include "ai/OpenAILLMService.h"

namespace {

QString baseAddress(const AIServiceInstance &service, const QString &fallback)
{
    return service.endpointURL.value_or(fallback);
}

} // namespace

QFuture<LLMResult> AIProviderDispatcher::runPrompt(const AIServiceInstance &service, const AIPrompt &prompt,
                                                   const QString &content) const
{
    switch (service.provider()) {
    case AIServiceProvider::appleIntelligence:
        return appleIntelligence().runPrompt(prompt, content);
    case AIServiceProvider::openAI:
        return openAI().runPrompt(prompt, content, service.apiKey, service.modelName, openAIEndpoint());
    case AIServiceProvider::gemini:
        return gemini().runPrompt(prompt, content, service.apiKey, service.modelName);
    case AIServiceProvider::ollama:
        // Joined as text: a base ending in "/" gives a double slash, as typed.
        return ollama().runPrompt(prompt, content, service.modelName,
                                  baseAddress(service, OllamaLLMService::defaultBaseAddress())
                                      + QStringLiteral("/api/generate"));
    case AIServiceProvider::lmstudio:
        return lmstudio().runPrompt(prompt, content, service.modelName,
                                    baseAddress(service, LMStudioLLMService::defaultBaseAddress())
                                        + QStringLiteral("/v1/chat/completions"));
    }
    Q_UNREACHABLE();
    return {};
}

QFuture<LLMResult> AIProviderDispatcher::chat(const AIServiceInstance &service, const QString &prompt,
                                              const LLMChatHistory &history) const
{
    switch (service.provider()) {
    case AIServiceProvider::appleIntelligence:
        return appleIntelligence().chat(prompt, history);
    case AIServiceProvider::openAI:
        return openAI().chat(prompt, history, service.apiKey, service.modelName, openAIEndpoint());
    case AIServiceProvider::gemini:
        return gemini().chat(prompt, history, service.apiKey, service.modelName);
    case AIServiceProvider::ollama:
        return ollama().chat(prompt, history, baseAddress(service, OllamaLLMService::defaultBaseAddress()),
                             service.modelName);
    case AIServiceProvider::lmstudio:
        return lmstudio().chat(prompt, history, baseAddress(service, LMStudioLLMService::defaultBaseAddress()),
                               service.modelName);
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

OllamaLLMService &AIProviderDispatcher::ollama() const
{
    return m_clients.ollama ? *m_clients.ollama : OllamaLLMService::shared();
}

LMStudioLLMService &AIProviderDispatcher::lmstudio() const
{
    return m_clients.lmstudio ? *m_clients.lmstudio : LMStudioLLMService::shared();
}

QString AIProviderDispatcher::openAIEndpoint() const
{
    // A service's own endpoint is never used for OpenAI.
    return m_clients.openAIEndpoint.value_or(OpenAILLMService::defaultEndpoint());
}
