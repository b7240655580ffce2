#pragma once

#include "ai/LLMChatTurn.h"
#include "ai/LLMResult.h"
#include "model/AIPrompt.h"
#include "model/AIServiceInstance.h"

#include <QFuture>
#include <QString>

#include <optional>

class OnDeviceLLMService;
class GeminiLLMService;
class LMStudioLLMService;
class LocalLLMService;
class OllamaLLMService;
class OpenAILLMService;

// Hands a prompt run or a chat to the client of a service's provider, with the
// address and arguments that provider takes. The prompt commands and the Ask-AI
// conversation go through it, so both pick clients and addresses alike.
class AIProviderDispatcher
{
public:
    // Where requests go. An unset client is the process-wide one, an unset
    // address OpenAI's public one; tests point them at a local server.
    struct Clients {
        OnDeviceLLMService *appleIntelligence = nullptr;
        OpenAILLMService *openAI = nullptr;
        GeminiLLMService *gemini = nullptr;
        OllamaLLMService *ollama = nullptr;
        LMStudioLLMService *lmstudio = nullptr;
        std::optional<QString> openAIEndpoint;
    };

    AIProviderDispatcher() = default;
    explicit AIProviderDispatcher(Clients clients)
        : m_clients(std::move(clients))
    {
    }

    // The service's stored endpoint is used only by the two local servers: an
    // absent one is their default local address, an empty one is passed on as is.
    QFuture<LLMResult> runPrompt(const AIServiceInstance &service, const AIPrompt &prompt, const QString &content) const;
    QFuture<LLMResult> chat(const AIServiceInstance &service, const QString &prompt, const LLMChatHistory &history) const;

private:
    OnDeviceLLMService &appleIntelligence() const;
    OpenAILLMService &openAI() const;
    GeminiLLMService &gemini() const;
    // The client of one of the two servers on this machine.
    LocalLLMService &local(AIServiceProvider provider) const;
    QString openAIEndpoint() const;

    Clients m_clients;
};
