#pragma once

#include "model/SystemSetting.h"
#include "voice/VoiceSettings.h"

#include <QString>
#include <QUuid>

#include <optional>

class Store;

// The one live copy of the user's settings. It loads the one SystemSetting record
// (creating and saving it on first launch) and mirrors every field as a property.
// Each assignment writes the field and saves at once, also when the value did not
// change; a failed save leaves the record, the store and the property as they were,
// and still notifies the property so that views show the value in effect.
// A field the record holds no value for reads as the default the settings have
// always shown for it; loading never writes such a default back.
class SystemSettingViewModel : public VoiceSettings
{
    Q_OBJECT
    Q_PROPERTY(AppTheme selectedTheme READ selectedTheme WRITE setSelectedTheme NOTIFY selectedThemeChanged)
    Q_PROPERTY(bool hideDockIcon READ hideDockIcon WRITE setHideDockIcon NOTIFY hideDockIconChanged)
    Q_PROPERTY(VoiceTriggerKey voiceTriggerKey READ voiceTriggerKey WRITE setVoiceTriggerKey NOTIFY voiceTriggerKeyChanged)
    Q_PROPERTY(VoiceActivationMode voiceActivationMode READ voiceActivationMode WRITE setVoiceActivationMode NOTIFY
                   voiceActivationModeChanged)
    Q_PROPERTY(QString appleIntelligenceLocale READ appleIntelligenceLocale WRITE setAppleIntelligenceLocale NOTIFY
                   appleIntelligenceLocaleChanged)
    Q_PROPERTY(std::optional<QUuid> defaultPromptId READ defaultPromptId WRITE setDefaultPromptId NOTIFY defaultPromptIdChanged)
    Q_PROPERTY(InputMode inputMode READ inputMode WRITE setInputMode NOTIFY inputModeChanged)
    Q_PROPERTY(std::optional<InputMode> forcedInputMode READ forcedInputMode NOTIFY forcedInputModeChanged)
    Q_PROPERTY(std::optional<bool> enableDictionary READ enableDictionary WRITE setEnableDictionary NOTIFY
                   enableDictionaryChanged)
    Q_PROPERTY(bool showCalendar READ showCalendar WRITE setShowCalendar NOTIFY showCalendarChanged)
    Q_PROPERTY(bool enableGlobalVoiceInput READ enableGlobalVoiceInput WRITE setEnableGlobalVoiceInput NOTIFY
                   enableGlobalVoiceInputChanged)
    Q_PROPERTY(bool preloadDefaultModel READ preloadDefaultModel WRITE setPreloadDefaultModel NOTIFY preloadDefaultModelChanged)
    Q_PROPERTY(std::optional<QString> selectedMicrophoneId READ selectedMicrophoneId WRITE setSelectedMicrophoneId
                   NOTIFY selectedMicrophoneIdChanged)
    Q_PROPERTY(bool polishTextForVoice READ polishTextForVoice WRITE setPolishTextForVoice NOTIFY polishTextForVoiceChanged)
    Q_PROPERTY(std::optional<QString> selectedDictationPromptId READ selectedDictationPromptId WRITE
                   setSelectedDictationPromptId NOTIFY selectedDictationPromptIdChanged)
    Q_PROPERTY(std::optional<QUuid> selectedVoiceInputAIServiceId READ selectedVoiceInputAIServiceId WRITE
                   setSelectedVoiceInputAIServiceId NOTIFY selectedVoiceInputAIServiceIdChanged)

public:
    // The built-in dictation prompt that a record without a choice selects.
    static constexpr const char *standardDictationPromptId = "standard-dictation";
    // What the record holds when the user chose no dictation prompt ("None"), so
    // that the choice survives a restart instead of reading as the built-in one.
    static constexpr const char *noDictationPromptId = "none";

    explicit SystemSettingViewModel(Store &store, QObject *parent = nullptr);

    AppTheme selectedTheme() const { return m_setting.theme(); }
    void setSelectedTheme(AppTheme theme);
    bool hideDockIcon() const { return m_setting.hideDockIcon; }
    void setHideDockIcon(bool hide);
    VoiceTriggerKey voiceTriggerKey() const { return m_setting.voiceTriggerKey(); }
    void setVoiceTriggerKey(VoiceTriggerKey key);
    VoiceActivationMode voiceActivationMode() const { return m_setting.voiceActivationMode(); }
    void setVoiceActivationMode(VoiceActivationMode mode);
    QString appleIntelligenceLocale() const;
    void setAppleIntelligenceLocale(const QString &locale);
    std::optional<QUuid> defaultPromptId() const { return m_setting.defaultPromptId; }
    void setDefaultPromptId(const std::optional<QUuid> &id);

    InputMode inputMode() const override { return m_setting.inputMode(); }
    void setInputMode(InputMode mode) override;
    std::optional<InputMode> forcedInputMode() const override { return m_forcedInputMode; }
    void applyForcedInputMode(std::optional<InputMode> mode) override;

    // Absent is kept as absent; whoever applies the dictionary treats it as on.
    std::optional<bool> enableDictionary() const { return m_setting.enableDictionary; }
    void setEnableDictionary(std::optional<bool> enable);
    bool showCalendar() const { return m_setting.showCalendar.value_or(true); }
    void setShowCalendar(bool show);
    bool enableGlobalVoiceInput() const { return m_setting.enableGlobalVoiceInput.value_or(true); }
    void setEnableGlobalVoiceInput(bool enable);
    bool preloadDefaultModel() const { return m_setting.preloadDefaultModel.value_or(false); }
    void setPreloadDefaultModel(bool preload);
    std::optional<QString> selectedMicrophoneId() const { return m_setting.selectedMicrophoneId; }
    void setSelectedMicrophoneId(const std::optional<QString> &id);
    bool polishTextForVoice() const { return m_setting.polishTextForVoice.value_or(false); }
    void setPolishTextForVoice(bool polish);
    // Absent means "None": dictated text is delivered without an AI rewrite.
    std::optional<QString> selectedDictationPromptId() const;
    void setSelectedDictationPromptId(const std::optional<QString> &id);
    std::optional<QUuid> selectedVoiceInputAIServiceId() const { return m_setting.selectedVoiceInputAIServiceId; }
    void setSelectedVoiceInputAIServiceId(const std::optional<QUuid> &id);

    // Saves the record as it stands. On failure prints "Failed to save settings: "
    // and the error and returns false.
    bool saveSettings();

    const SystemSetting &setting() const { return m_setting; }

signals:
    void selectedThemeChanged();
    void hideDockIconChanged();
    void voiceActivationModeChanged();
    void appleIntelligenceLocaleChanged();
    void defaultPromptIdChanged();
    void enableDictionaryChanged();
    void showCalendarChanged();
    void preloadDefaultModelChanged();
    void selectedMicrophoneIdChanged();
    void polishTextForVoiceChanged();
    void selectedDictationPromptIdChanged();
    void selectedVoiceInputAIServiceIdChanged();

private:
    void loadOrCreateSetting();
    bool save(const SystemSetting &setting);
    // Writes one field into a copy of the record and saves it; only a saved copy
    // becomes the record. The property's signal fires when its value moved, and
    // after a failed save, so that a control showing the refused value is reset.
    template <typename Read, typename Change>
    void assign(Read read, Change change, void (SystemSettingViewModel::*notify)());

    Store &m_store;
    SystemSetting m_setting;
    bool m_settingStored = false;
    std::optional<InputMode> m_forcedInputMode;
};
