#pragma once

#include "model/RawEnum.h"

#include <QMetaType>

#include <array>
#include <utility>

// The pages of the settings window; their raw values are their identities. What
// each page shows, and where, is the settings window's own table.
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

Q_DECLARE_METATYPE(SettingsDestination)
