#pragma once

#include "ai/LocalLLMService.h"

// Client of a local LM Studio server: OpenAI-style chat completions over plain
// HTTP, without a key.
class LMStudioLLMService : public LocalLLMService
{
    Q_OBJECT
public:
    explicit LMStudioLLMService(QObject *parent = nullptr)
        : LocalLLMService(LocalLLMConfiguration::lmStudio(), parent)
    {
    }

    static LMStudioLLMService &shared() { return sharedClient<LMStudioLLMService>(); }
    // The server's default base address on the local machine.
    static QString defaultBaseAddress() { return AIServiceProviders::defaultEndpoint(AIServiceProvider::lmstudio); }
};
