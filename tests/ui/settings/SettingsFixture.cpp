#include "SettingsFixture.h"

#include "StoreFaults.h"

SettingsFixture::SettingsFixture()
{
    auto opened = Store::open(storePath(), &m_secrets);
    if (!opened)
        return;
    m_store = std::move(*opened);
    m_defaults = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    m_settings = std::make_unique<SystemSettingViewModel>(*m_store);
    m_services = std::make_unique<AIServiceViewModel>(*m_store);
    m_prompts = std::make_unique<AIPromptViewModel>(*m_store, m_defaults.get());
}

SettingsFixture::~SettingsFixture() = default;

SettingsEnvironment SettingsFixture::environment()
{
    SettingsEnvironment env;
    env.navigation = &m_navigation;
    env.systemSettings = m_settings.get();
    env.aiServices = m_services.get();
    env.prompts = m_prompts.get();
    return env;
}

SystemSetting SettingsFixture::storedSetting()
{
    auto settings = m_store->fetchSettings();
    return settings && !settings->isEmpty() ? settings->first() : SystemSetting();
}

QList<AIServiceInstance> SettingsFixture::storedServices()
{
    return m_store->fetchServices().value_or(QList<AIServiceInstance>());
}

bool SettingsFixture::breakWrites(const QString &table)
{
    return ::breakWrites(storePath(), table);
}

bool SettingsFixture::healWrites(const QString &table)
{
    return ::healWrites(storePath(), table);
}

void SettingsFixture::relaunchServices()
{
    m_services = std::make_unique<AIServiceViewModel>(*m_store);
}
