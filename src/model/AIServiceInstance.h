#pragma once

#include "model/StoreRowTag.h"

#include "model/RawEnum.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

enum class AIServiceProvider { appleIntelligence, openAI, gemini, ollama, lmstudio };

template <>
struct RawEnumTraits<AIServiceProvider> {
    static constexpr std::array<std::pair<AIServiceProvider, const char *>, 5> table{{
        {AIServiceProvider::appleIntelligence, "Apple Intelligence"},
        {AIServiceProvider::openAI, "OpenAI"},
        {AIServiceProvider::gemini, "Gemini"},
        {AIServiceProvider::ollama, "Ollama"},
        {AIServiceProvider::lmstudio, "LM Studio"},
    }};
};

// Per-provider tables. The two public API addresses are defined here and nowhere else.
namespace AIServiceProviders {
QStringList availableModels(AIServiceProvider provider);
QString defaultModelName(AIServiceProvider provider);
QString defaultEndpoint(AIServiceProvider provider);
} // namespace AIServiceProviders

// One configured AI service. The API key is held in memory only: the store keeps
// it in the desktop keyring (see SecretStore), never in its own file. Whether a
// service card is expanded is view state and lives in the settings view.
struct AIServiceInstance {
    QUuid id = QUuid::createUuid();
    std::optional<QString> name;
    QString providerRawValue = QStringLiteral("OpenAI");
    QString modelName;
    QString apiKey;
    // The key could not be read (a locked keyring): apiKey is empty because it is
    // unknown, not because there is none.
    bool apiKeyUnread = false;
    // The key is still being read from the keyring (apiKeyUnread is set too):
    // it is not lost, it has not come yet.
    bool apiKeyPending = false;
    std::optional<QString> endpointURL;
    bool isDefault = false;
    QDateTime createdAt = QDateTime::currentDateTime();
    QDateTime updatedAt = QDateTime::currentDateTime();

    AIServiceInstance() = default;
    explicit AIServiceInstance(StoreRowTag)
        : id()
        , createdAt()
        , updatedAt()
    {
    }
    AIServiceInstance(AIServiceProvider provider, std::optional<QString> name = std::nullopt,
                      std::optional<QString> modelName = std::nullopt, QString apiKey = {},
                      std::optional<QString> endpointURL = std::nullopt, bool isDefault = false);

    // Text that names no provider reads as OpenAI.
    AIServiceProvider provider() const { return rawValueOr(providerRawValue, AIServiceProvider::openAI); }

    friend bool operator==(const AIServiceInstance &a, const AIServiceInstance &b) { return a.id == b.id; }
};
