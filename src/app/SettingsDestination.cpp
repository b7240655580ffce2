#include "app/SettingsDestination.h"

QString settingsDestinationTitle(SettingsDestination destination)
{
    switch (destination) {
    case SettingsDestination::general: return QStringLiteral("General");
    case SettingsDestination::voiceInput: return QStringLiteral("Voice Input");
    case SettingsDestination::transcription: return QStringLiteral("Transcribe Models");
    case SettingsDestination::aiServices: return QStringLiteral("AI Services");
    case SettingsDestination::systemPrompts: return QStringLiteral("System Prompts");
    case SettingsDestination::userPrompts: return QStringLiteral("User Prompts");
    case SettingsDestination::dictationPrompts: return QStringLiteral("Dictation Prompts");
    case SettingsDestination::dictionary: return QStringLiteral("Dictionary");
    case SettingsDestination::about: return QStringLiteral("About");
    }
    return {};
}

QString settingsDestinationIcon(SettingsDestination destination)
{
    switch (destination) {
    case SettingsDestination::general: return QStringLiteral("gear");
    case SettingsDestination::voiceInput: return QStringLiteral("mic.circle");
    case SettingsDestination::transcription: return QStringLiteral("waveform");
    case SettingsDestination::aiServices: return QStringLiteral("sparkles");
    case SettingsDestination::systemPrompts: return QStringLiteral("gear.badge");
    case SettingsDestination::userPrompts: return QStringLiteral("text.bubble");
    case SettingsDestination::dictationPrompts: return QStringLiteral("mic.fill");
    case SettingsDestination::dictionary: return QStringLiteral("book.closed");
    case SettingsDestination::about: return QStringLiteral("info.circle");
    }
    return {};
}
