#pragma once

#include "model/RawEnum.h"

#include <QMetaType>
#include <QString>

#include <array>
#include <utility>

// The pages of the settings window, in declaration order; their raw values are
// their identities.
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

// The page's sidebar text and its symbol name.
QString settingsDestinationTitle(SettingsDestination destination);
QString settingsDestinationIcon(SettingsDestination destination);

Q_DECLARE_METATYPE(SettingsDestination)
