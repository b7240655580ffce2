#pragma once

#include "model/AIServiceInstance.h"
#include "model/StoreError.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

class Store;

// The registry of the user's AI services: the stored services plus one in-memory
// entry for the on-device model, which is never stored. It keeps a default service
// at launch, saves and deletes services for the settings pages and fetches the
// model lists of local Ollama and LM Studio servers.
class AIServiceViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<AIServiceInstance> services READ services NOTIFY servicesChanged)
    Q_PROPERTY(AIServiceProvider selectedProvider READ selectedProvider WRITE setSelectedProvider NOTIFY
                   selectedProviderChanged)
    Q_PROPERTY(QStringList ollamaAvailableModels READ ollamaAvailableModels NOTIFY ollamaAvailableModelsChanged)
    Q_PROPERTY(bool isLoadingOllamaModels READ isLoadingOllamaModels NOTIFY isLoadingOllamaModelsChanged)
    Q_PROPERTY(QStringList lmstudioAvailableModels READ lmstudioAvailableModels NOTIFY lmstudioAvailableModelsChanged)
    Q_PROPERTY(bool isLoadingLMStudioModels READ isLoadingLMStudioModels NOTIFY isLoadingLMStudioModelsChanged)
    Q_PROPERTY(AIServiceInstance appleIntelligenceService READ appleIntelligenceService NOTIFY appleIntelligenceServiceChanged)

public:
    // The on-device entry's id, the same at every launch, so that a choice of it
    // stored in the settings (voice polish) still finds it after a restart.
    static inline const QUuid onDeviceServiceId{QStringLiteral("6f1f3c2a-4f0e-4a57-9d4b-0c8e2a1d7b35")};

    explicit AIServiceViewModel(Store &store, QObject *parent = nullptr);

    // Stored services, newest first.
    QList<AIServiceInstance> services() const { return m_services; }
    AIServiceProvider selectedProvider() const { return m_selectedProvider; }
    void setSelectedProvider(AIServiceProvider provider);
    QStringList ollamaAvailableModels() const { return m_ollamaModels.models; }
    bool isLoadingOllamaModels() const { return m_ollamaModels.loading; }
    QStringList lmstudioAvailableModels() const { return m_lmstudioModels.models; }
    bool isLoadingLMStudioModels() const { return m_lmstudioModels.loading; }
    AIServiceInstance appleIntelligenceService() const { return m_appleIntelligenceService; }

    // What pickers and the services page offer: the on-device entry, only where the
    // system has the on-device model, then the stored services. A choice of the
    // on-device entry made elsewhere still counts (defaultService).
    QList<AIServiceInstance> offeredServices() const;

    // The first entry marked default among the on-device entry and then the stored
    // services; none when no entry is marked.
    std::optional<AIServiceInstance> defaultService() const;
    // The default service for a request to send now: handed to `then` at once
    // when its key is known, else once the keyring has answered (never when
    // `context` is gone by then), so that no request goes out without its key.
    void withDefaultService(QObject *context, std::function<void(std::optional<AIServiceInstance>)> then);

    void cleanupOnDeviceEntries();
    void fetchServices();
    void ensureDefaultExists();

    // A new service of the provider with its default model and endpoint, no name,
    // no key and not the default, stored and listed. A failed save is printed and
    // the list fetched anyway.
    StoreResult<void> addService(AIServiceProvider provider);

    // Writes the values into the service (an absent name keeps the old one). With
    // isDefault it becomes the only default, and every stored row it clears is saved
    // in the same transaction. A failed save changes nothing.
    StoreResult<void> saveService(const AIServiceInstance &service, const std::optional<QString> &name,
                                  const QString &modelName, const QString &apiKey,
                                  const std::optional<QString> &endpointURL, bool isDefault);
    // The on-device entry is never deleted; deleting the default picks no new one.
    StoreResult<void> deleteService(const AIServiceInstance &service);

    // Fill the model lists from a server at that base address; any failure gives
    // an empty list. The loading flag is set while a load runs.
    void loadOllamaModels(const QString &baseURL);
    void loadLMStudioModels(const QString &baseURL);

    // The same lists keyed by provider, for views that show any provider. Only
    // the local servers (Ollama, LM Studio) list their models: for another
    // provider the list stays empty, never loads, and a load does nothing.
    static bool listsServerModels(AIServiceProvider provider);
    QStringList availableModels(AIServiceProvider provider) const;
    bool isLoadingModels(AIServiceProvider provider) const;
    // Why the last load of the provider's list failed, as the user reads it;
    // empty once a load succeeds. Set before the load's list is published.
    QString modelListFailure(AIServiceProvider provider) const;
    void loadModels(AIServiceProvider provider, const QString &baseURL);

signals:
    void servicesChanged();
    void selectedProviderChanged();
    void ollamaAvailableModelsChanged();
    void isLoadingOllamaModelsChanged();
    void lmstudioAvailableModelsChanged();
    void isLoadingLMStudioModelsChanged();
    void appleIntelligenceServiceChanged();
    // Beside the per-provider signals above, naming the provider.
    void availableModelsChanged(AIServiceProvider provider);
    void isLoadingModelsChanged(AIServiceProvider provider);

private:
    void setServices(QList<AIServiceInstance> services);
    void runWaitingForKey();
    struct ServerModels {
        QStringList models;
        QString failure;
        bool loading = false;
    };
    ServerModels *serverModels(AIServiceProvider provider);
    const ServerModels *serverModels(AIServiceProvider provider) const;
    void setServerModels(AIServiceProvider provider, const QStringList &models, const QString &failure);
    void setLoading(AIServiceProvider provider, bool loading);

    Store &m_store;
    QList<AIServiceInstance> m_services;
    AIServiceProvider m_selectedProvider = AIServiceProvider::openAI;
    ServerModels m_ollamaModels;
    ServerModels m_lmstudioModels;
    AIServiceInstance m_appleIntelligenceService;
    QList<std::pair<QPointer<QObject>, std::function<void(std::optional<AIServiceInstance>)>>> m_waitingForKey;
};
