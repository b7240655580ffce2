#include "ai/AIServiceViewModel.h"

#include "ai/OnDeviceLLMService.h"
#include "ai/LLMConsole.h"
#include "ai/LMStudioLLMService.h"
#include "ai/OllamaLLMService.h"
#include "model/Store.h"
#include "model/WhenFinished.h"

#include <QPointer>

#include <utility>

namespace {

const QString appleIntelligenceRawValue = QStringLiteral("Apple Intelligence");

} // namespace

AIServiceViewModel::AIServiceViewModel(Store &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_appleIntelligenceService(AIServiceProvider::appleIntelligence)
{
    m_appleIntelligenceService.id = onDeviceServiceId;
    cleanupOnDeviceEntries();
    fetchServices();
    ensureDefaultExists();
    connect(&m_store, &Store::secretsRead, this, &AIServiceViewModel::fetchServices);
    connect(&m_store, &Store::secretsNotSaved, this, [this](const StoreError &error) {
        printLLMConsoleLine(QStringLiteral("Failed to save AI service: ") + error.description());
        fetchServices();
    });
}

void AIServiceViewModel::withDefaultService(QObject *context, std::function<void(std::optional<AIServiceInstance>)> then)
{
    const std::optional<AIServiceInstance> service = defaultService();
    if (!service || !service->apiKeyPending) {
        then(service);
        return;
    }
    m_waitingForKey.append({QPointer<QObject>(context), std::move(then)});
}

void AIServiceViewModel::runWaitingForKey()
{
    const std::optional<AIServiceInstance> service = defaultService();
    if (service && service->apiKeyPending)
        return;
    const auto waiting = std::exchange(m_waitingForKey, {});
    for (const auto &[context, then] : waiting) {
        if (context)
            then(service);
    }
}

void AIServiceViewModel::setSelectedProvider(AIServiceProvider provider)
{
    if (m_selectedProvider == provider)
        return;
    m_selectedProvider = provider;
    emit selectedProviderChanged();
}

QList<AIServiceInstance> AIServiceViewModel::offeredServices() const
{
    QList<AIServiceInstance> list;
    if (OnDeviceLLMService::isSupportedOS())
        list.append(m_appleIntelligenceService);
    list.append(m_services);
    return list;
}

std::optional<AIServiceInstance> AIServiceViewModel::defaultService() const
{
    if (m_appleIntelligenceService.isDefault)
        return m_appleIntelligenceService;
    for (const AIServiceInstance &service : m_services) {
        if (service.isDefault)
            return service;
    }
    return std::nullopt;
}

void AIServiceViewModel::cleanupOnDeviceEntries()
{
    auto stored = m_store.fetchServices();
    if (!stored) {
        printLLMConsoleLine(QStringLiteral("Failed to cleanup Apple Intelligence from database: ")
                            + stored.error().description());
        return;
    }
    QList<QUuid> doomed;
    for (const AIServiceInstance &service : *stored) {
        if (service.providerRawValue == appleIntelligenceRawValue)
            doomed.append(service.id);
    }
    if (doomed.isEmpty())
        return;
    auto removed = m_store.write([&](StoreTransaction &tx) {
        for (const QUuid &id : doomed)
            tx.removeService(id);
    });
    if (!removed) {
        printLLMConsoleLine(QStringLiteral("Failed to cleanup Apple Intelligence from database: ")
                            + removed.error().description());
        return;
    }
    printLLMConsoleLine(QStringLiteral("Cleaned up %1 Apple Intelligence entries from database").arg(doomed.size()));
}

void AIServiceViewModel::fetchServices()
{
    auto stored = m_store.fetchServices();
    if (!stored) {
        printLLMConsoleLine(QStringLiteral("Failed to fetch AI services: ") + stored.error().description());
        setServices({});
        return;
    }
    setServices(*stored);
}

void AIServiceViewModel::ensureDefaultExists()
{
    auto stored = m_store.fetchServices();
    if (!stored) {
        printLLMConsoleLine(QStringLiteral("Failed to ensure default exists: ") + stored.error().description());
        return;
    }
    for (const AIServiceInstance &service : *stored) {
        if (service.isDefault)
            return;
    }
    if (m_appleIntelligenceService.isDefault)
        return;
    if (OnDeviceLLMService::isSupportedOS()) {
        m_appleIntelligenceService.isDefault = true;
        m_appleIntelligenceService.updatedAt = QDateTime::currentDateTime();
        emit appleIntelligenceServiceChanged();
        return;
    }
    if (stored->isEmpty())
        return;
    AIServiceInstance first = stored->first();
    first.isDefault = true;
    first.updatedAt = QDateTime::currentDateTime();
    auto saved = m_store.update(first);
    if (!saved) {
        printLLMConsoleLine(QStringLiteral("Failed to ensure default exists: ") + saved.error().description());
        return;
    }
    QList<AIServiceInstance> services = m_services;
    for (AIServiceInstance &service : services) {
        if (service.id == first.id)
            service = first;
    }
    setServices(std::move(services));
}

StoreResult<void> AIServiceViewModel::addService(AIServiceProvider provider)
{
    const AIServiceInstance service(provider, std::nullopt, std::nullopt, QString(), std::nullopt, false);
    auto saved = m_store.insert(service);
    if (!saved)
        printLLMConsoleLine(QStringLiteral("Failed to save AI service: ") + saved.error().description());
    fetchServices();
    return saved;
}

StoreResult<void> AIServiceViewModel::saveService(const AIServiceInstance &service, const std::optional<QString> &name,
                                                  const QString &modelName, const QString &apiKey,
                                                  const std::optional<QString> &endpointURL, bool isDefault)
{
    const QDateTime now = QDateTime::currentDateTime();
    const bool isOnDeviceEntry = service.id == m_appleIntelligenceService.id;

    AIServiceInstance onDevice = m_appleIntelligenceService;
    QList<AIServiceInstance> cleared;
    if (isDefault) {
        if (!isOnDeviceEntry) {
            onDevice.isDefault = false;
            onDevice.updatedAt = now;
        }
        auto stored = m_store.fetchServices();
        if (!stored) {
            printLLMConsoleLine(QStringLiteral("Failed to fetch all services: ") + stored.error().description());
        } else {
            for (AIServiceInstance row : *stored) {
                if (row.id == service.id)
                    continue;
                row.isDefault = false;
                row.updatedAt = now;
                cleared.append(row);
            }
        }
    }

    AIServiceInstance changed = isOnDeviceEntry ? m_appleIntelligenceService : service;
    // An emptied name is no name: every label then shows the provider instead of
    // a blank.
    if (name)
        changed.name = name->isEmpty() ? std::nullopt : name;
    changed.modelName = modelName;
    changed.apiKey = apiKey;
    // A key that could not be read shows as empty; saving that empty text must
    // not remove the key the keyring still holds.
    bool keyUnread = service.apiKeyUnread;
    for (const AIServiceInstance &known : m_services) {
        if (known.id == service.id)
            keyUnread = keyUnread || known.apiKeyUnread;
    }
    changed.apiKeyUnread = keyUnread && apiKey.isEmpty();
    changed.endpointURL = endpointURL;
    changed.isDefault = isDefault;
    changed.updatedAt = now;
    if (isOnDeviceEntry)
        onDevice = changed;

    // The on-device entry itself is never stored, but the rows it takes the default
    // from are, and they are written with the service in one transaction.
    const bool storeService = !isOnDeviceEntry && changed.provider() != AIServiceProvider::appleIntelligence;
    if (storeService || !cleared.isEmpty()) {
        auto saved = m_store.write([&](StoreTransaction &tx) {
            for (const AIServiceInstance &row : cleared)
                tx.update(row);
            if (storeService)
                tx.update(changed);
        });
        if (!saved) {
            printLLMConsoleLine(QStringLiteral("Failed to save AI service: ") + saved.error().description());
            return saved;
        }
    }

    m_appleIntelligenceService = onDevice;
    emit appleIntelligenceServiceChanged();
    fetchServices();
    return {};
}

StoreResult<void> AIServiceViewModel::deleteService(const AIServiceInstance &service)
{
    if (service.provider() == AIServiceProvider::appleIntelligence)
        return {};
    auto removed = m_store.remove(service);
    if (!removed) {
        printLLMConsoleLine(QStringLiteral("Failed to save AI service: ") + removed.error().description());
        return removed;
    }
    fetchServices();
    return {};
}

void AIServiceViewModel::loadOllamaModels(const QString &baseURL)
{
    loadModels(AIServiceProvider::ollama, baseURL);
}

void AIServiceViewModel::loadLMStudioModels(const QString &baseURL)
{
    loadModels(AIServiceProvider::lmstudio, baseURL);
}

bool AIServiceViewModel::listsServerModels(AIServiceProvider provider)
{
    return provider == AIServiceProvider::ollama || provider == AIServiceProvider::lmstudio;
}

QStringList AIServiceViewModel::availableModels(AIServiceProvider provider) const
{
    const ServerModels *list = serverModels(provider);
    return list ? list->models : QStringList();
}

bool AIServiceViewModel::isLoadingModels(AIServiceProvider provider) const
{
    const ServerModels *list = serverModels(provider);
    return list && list->loading;
}

void AIServiceViewModel::loadModels(AIServiceProvider provider, const QString &baseURL)
{
    if (!listsServerModels(provider))
        return;
    setLoading(provider, true);
    QFuture<LLMHttpExchange::ModelList> fetch = provider == AIServiceProvider::ollama
        ? OllamaLLMService::shared().fetchModels(baseURL)
        : LMStudioLLMService::shared().fetchModels(baseURL);
    // Overlapping loads are not serialised: the last to finish publishes its list.
    whenFinished(fetch, this, [this, provider](const LLMHttpExchange::ModelList &models) {
        setServerModels(provider, models.value_or(QStringList()), models ? QString() : models.error().description());
        setLoading(provider, false);
    });
}

void AIServiceViewModel::setServices(QList<AIServiceInstance> services)
{
    m_services = std::move(services);
    emit servicesChanged();
    runWaitingForKey();
}

AIServiceViewModel::ServerModels *AIServiceViewModel::serverModels(AIServiceProvider provider)
{
    return const_cast<ServerModels *>(std::as_const(*this).serverModels(provider));
}

const AIServiceViewModel::ServerModels *AIServiceViewModel::serverModels(AIServiceProvider provider) const
{
    switch (provider) {
    case AIServiceProvider::ollama:
        return &m_ollamaModels;
    case AIServiceProvider::lmstudio:
        return &m_lmstudioModels;
    default:
        return nullptr;
    }
}

QString AIServiceViewModel::modelListFailure(AIServiceProvider provider) const
{
    const ServerModels *list = serverModels(provider);
    return list ? list->failure : QString();
}

void AIServiceViewModel::setServerModels(AIServiceProvider provider, const QStringList &models, const QString &failure)
{
    serverModels(provider)->models = models;
    serverModels(provider)->failure = failure;
    if (provider == AIServiceProvider::ollama)
        emit ollamaAvailableModelsChanged();
    else
        emit lmstudioAvailableModelsChanged();
    emit availableModelsChanged(provider);
}

void AIServiceViewModel::setLoading(AIServiceProvider provider, bool loading)
{
    ServerModels *list = serverModels(provider);
    if (list->loading == loading)
        return;
    list->loading = loading;
    if (provider == AIServiceProvider::ollama)
        emit isLoadingOllamaModelsChanged();
    else
        emit isLoadingLMStudioModelsChanged();
    emit isLoadingModelsChanged(provider);
}
