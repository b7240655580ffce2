#include "app/SystemSettingViewModel.h"

#include "model/ConsoleLine.h"
#include "model/Store.h"

SystemSettingViewModel::SystemSettingViewModel(Store &store, QObject *parent)
    : VoiceSettings(parent)
    , m_store(store)
{
    loadOrCreateSetting();
}

void SystemSettingViewModel::loadOrCreateSetting()
{
    // Several records can only come from outside (an old copy merged in); the
    // first one is the settings and the others are left alone.
    const auto settings = m_store.fetchSettings();
    if (settings && !settings->isEmpty()) {
        m_setting = settings->first();
        m_settingStored = true;
        return;
    }
    m_setting = SystemSetting(AppTheme::system, false, VoiceTriggerKey::rightCommand, VoiceActivationMode::pressHold);
    if (const auto inserted = m_store.insert(m_setting); !inserted) {
        // Work on with the unsaved record; the next successful save stores it.
        printConsoleLine(QStringLiteral("Failed to initialize settings: ") + inserted.error().description());
        return;
    }
    m_settingStored = true;
}

bool SystemSettingViewModel::save(const SystemSetting &setting)
{
    const auto saved = m_settingStored ? m_store.update(setting) : m_store.insert(setting);
    if (!saved) {
        printConsoleLine(QStringLiteral("Failed to save settings: ") + saved.error().description());
        return false;
    }
    m_settingStored = true;
    return true;
}

bool SystemSettingViewModel::saveSettings()
{
    return save(m_setting);
}

template <typename Read, typename Change>
void SystemSettingViewModel::assign(Read read, Change change, void (SystemSettingViewModel::*notify)())
{
    const auto before = read();
    SystemSetting next = m_setting;
    change(next);
    if (!save(next)) {
        // The control that asked may show the refused value: every view reads the
        // value in effect again.
        emit(this->*notify)();
        return;
    }
    m_setting = next;
    if (read() != before)
        emit(this->*notify)();
}

void SystemSettingViewModel::setSelectedTheme(AppTheme theme)
{
    assign([this] { return selectedTheme(); }, [&](SystemSetting &s) { s.themeRawValue = toRawValue(theme); },
           &SystemSettingViewModel::selectedThemeChanged);
}

void SystemSettingViewModel::setHideDockIcon(bool hide)
{
    assign([this] { return hideDockIcon(); }, [&](SystemSetting &s) { s.hideDockIcon = hide; },
           &SystemSettingViewModel::hideDockIconChanged);
}

void SystemSettingViewModel::setVoiceTriggerKey(VoiceTriggerKey key)
{
    assign([this] { return voiceTriggerKey(); }, [&](SystemSetting &s) { s.setVoiceTriggerKey(key); },
           &SystemSettingViewModel::voiceTriggerKeyChanged);
}

void SystemSettingViewModel::setVoiceActivationMode(VoiceActivationMode mode)
{
    assign([this] { return voiceActivationMode(); },
           [&](SystemSetting &s) { s.voiceActivationModeRawValue = toRawValue(mode); },
           &SystemSettingViewModel::voiceActivationModeChanged);
}

QString SystemSettingViewModel::appleIntelligenceLocale() const
{
    return m_setting.appleIntelligenceLocale.value_or(QStringLiteral("en-US"));
}

void SystemSettingViewModel::setAppleIntelligenceLocale(const QString &locale)
{
    assign([this] { return appleIntelligenceLocale(); }, [&](SystemSetting &s) { s.appleIntelligenceLocale = locale; },
           &SystemSettingViewModel::appleIntelligenceLocaleChanged);
}

void SystemSettingViewModel::setDefaultPromptId(const std::optional<QUuid> &id)
{
    assign([this] { return defaultPromptId(); }, [&](SystemSetting &s) { s.defaultPromptId = id; },
           &SystemSettingViewModel::defaultPromptIdChanged);
}

void SystemSettingViewModel::setInputMode(InputMode mode)
{
    assign([this] { return inputMode(); }, [&](SystemSetting &s) { s.inputModeRawValue = toRawValue(mode); },
           &SystemSettingViewModel::inputModeChanged);
}

void SystemSettingViewModel::applyForcedInputMode(std::optional<InputMode> mode)
{
    if (m_forcedInputMode == mode)
        return;
    m_forcedInputMode = mode;
    emit forcedInputModeChanged();
}

void SystemSettingViewModel::setEnableDictionary(std::optional<bool> enable)
{
    assign([this] { return enableDictionary(); }, [&](SystemSetting &s) { s.enableDictionary = enable; },
           &SystemSettingViewModel::enableDictionaryChanged);
}

void SystemSettingViewModel::setShowCalendar(bool show)
{
    assign([this] { return showCalendar(); }, [&](SystemSetting &s) { s.showCalendar = show; },
           &SystemSettingViewModel::showCalendarChanged);
}

void SystemSettingViewModel::setEnableGlobalVoiceInput(bool enable)
{
    assign([this] { return enableGlobalVoiceInput(); }, [&](SystemSetting &s) { s.enableGlobalVoiceInput = enable; },
           &SystemSettingViewModel::enableGlobalVoiceInputChanged);
}

void SystemSettingViewModel::setPreloadDefaultModel(bool preload)
{
    assign([this] { return preloadDefaultModel(); }, [&](SystemSetting &s) { s.preloadDefaultModel = preload; },
           &SystemSettingViewModel::preloadDefaultModelChanged);
}

void SystemSettingViewModel::setSelectedMicrophoneId(const std::optional<QString> &id)
{
    assign([this] { return selectedMicrophoneId(); }, [&](SystemSetting &s) { s.selectedMicrophoneId = id; },
           &SystemSettingViewModel::selectedMicrophoneIdChanged);
}

void SystemSettingViewModel::setPolishTextForVoice(bool polish)
{
    assign([this] { return polishTextForVoice(); }, [&](SystemSetting &s) { s.polishTextForVoice = polish; },
           &SystemSettingViewModel::polishTextForVoiceChanged);
}

std::optional<QString> SystemSettingViewModel::selectedDictationPromptId() const
{
    const auto &stored = m_setting.selectedDictationPromptId;
    if (!stored)
        return QString::fromLatin1(standardDictationPromptId);
    if (*stored == QLatin1String(noDictationPromptId))
        return std::nullopt;
    return stored;
}

void SystemSettingViewModel::setSelectedDictationPromptId(const std::optional<QString> &id)
{
    assign([this] { return selectedDictationPromptId(); },
           [&](SystemSetting &s) { s.selectedDictationPromptId = id.value_or(QString::fromLatin1(noDictationPromptId)); },
           &SystemSettingViewModel::selectedDictationPromptIdChanged);
}

void SystemSettingViewModel::setSelectedVoiceInputAIServiceId(const std::optional<QUuid> &id)
{
    assign([this] { return selectedVoiceInputAIServiceId(); },
           [&](SystemSetting &s) { s.selectedVoiceInputAIServiceId = id; },
           &SystemSettingViewModel::selectedVoiceInputAIServiceIdChanged);
}
