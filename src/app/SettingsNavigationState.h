#pragma once

#include "model/RawEnum.h"

#include <QObject>

// The settings pages, in declaration order; the raw value is the identity.
enum class SettingsDestination {
    general,
    voiceInput,
    transcription,
    aiServices,
    systemPrompts,
    userPrompts,
    dictationPrompts,
    dictionary,
    about,
};

template <>
struct RawEnumTraits<SettingsDestination> {
    static constexpr std::array<std::pair<SettingsDestination, const char *>, 9> table{{
        {SettingsDestination::general, "general"},
        {SettingsDestination::voiceInput, "voiceInput"},
        {SettingsDestination::transcription, "transcription"},
        {SettingsDestination::aiServices, "aiServices"},
        {SettingsDestination::systemPrompts, "systemPrompts"},
        {SettingsDestination::userPrompts, "userPrompts"},
        {SettingsDestination::dictationPrompts, "dictationPrompts"},
        {SettingsDestination::dictionary, "dictionary"},
        {SettingsDestination::about, "about"},
    }};
};

// How any screen opens the settings window at a page: set showSettingsSheet to
// true, then initSettingsTab to the page. Created once by the application object.
class SettingsNavigationState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool showSettingsSheet READ showSettingsSheet WRITE setShowSettingsSheet NOTIFY showSettingsSheetChanged)
    Q_PROPERTY(SettingsDestination initSettingsTab READ initSettingsTab WRITE setInitSettingsTab NOTIFY initSettingsTabChanged)

public:
    explicit SettingsNavigationState(QObject *parent = nullptr);

    bool showSettingsSheet() const { return m_showSettingsSheet; }
    void setShowSettingsSheet(bool show);
    SettingsDestination initSettingsTab() const { return m_initSettingsTab; }
    void setInitSettingsTab(SettingsDestination destination);

    // The two steps every opener takes, in that order.
    void open(SettingsDestination destination);

signals:
    void showSettingsSheetChanged();
    void initSettingsTabChanged();

private:
    bool m_showSettingsSheet = false;
    SettingsDestination m_initSettingsTab = SettingsDestination::general;
};
