#pragma once

#include "ai/LocalLLMService.h"

// Client of an Ollama server: its own HTTP API, one joined prompt for a prompt
// run, and the error message as a bare string.
class OllamaLLMService : public LocalLLMService
{
    Q_OBJECT
public:
    explicit OllamaLLMService(QObject *parent = nullptr)
        : LocalLLMService(LocalLLMConfiguration::ollama(), parent)
    {
    }

    static OllamaLLMService &shared() { return sharedClient<OllamaLLMService>(); }
    // The server's default base address on the local machine.
    static QString defaultBaseAddress() { return AIServiceProviders::defaultEndpoint(AIServiceProvider::ollama); }
};
