#pragma once

#include "ai/AIPromptViewModel.h"
#include "ai/AIServiceViewModel.h"
#include "app/SettingsNavigationState.h"
#include "app/SystemSettingViewModel.h"
#include "FaultySecretStore.h"
#include "model/Store.h"
#include "ui/settings/SettingsEnvironment.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// A settings window's world: its own store file and user defaults in a
// temporary folder, the view models over them, and the navigation state.
class SettingsFixture
{
public:
    SettingsFixture();
    ~SettingsFixture();

    bool isValid() const { return m_store != nullptr; }
    Store &store() { return *m_store; }
    QString storePath() const { return m_dir.filePath(QStringLiteral("default.store")); }
    // Fails reads or writes on demand, as a locked keyring does.
    FaultySecretStore &secrets() { return m_secrets; }

    SystemSettingViewModel &settings() { return *m_settings; }
    AIServiceViewModel &services() { return *m_services; }
    AIPromptViewModel &prompts() { return *m_prompts; }
    SettingsNavigationState &navigation() { return m_navigation; }
    SettingsEnvironment environment();

    // The one settings record as stored now.
    SystemSetting storedSetting();
    QList<AIServiceInstance> storedServices();
    // Makes every write of the table fail, or work again.
    bool breakWrites(const QString &table);
    bool healWrites(const QString &table);
    // A new registry over the same store, as the next launch would make.
    void relaunchServices();

private:
    QTemporaryDir m_dir;
    FaultySecretStore m_secrets;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<QSettings> m_defaults;
    std::unique_ptr<SystemSettingViewModel> m_settings;
    std::unique_ptr<AIServiceViewModel> m_services;
    std::unique_ptr<AIPromptViewModel> m_prompts;
    SettingsNavigationState m_navigation;
};
