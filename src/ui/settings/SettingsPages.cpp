#include "ui/settings/SettingsPages.h"

#include "ui/settings/AboutPage.h"
#include "ui/settings/AIServicesPage.h"
#include "ui/settings/DictationPromptsPage.h"
#include "ui/settings/DictionaryPage.h"
#include "ui/settings/GeneralPage.h"
#include "ui/settings/SystemPromptsPage.h"
#include "ui/settings/TranscribeModelsPage.h"
#include "ui/settings/UserPromptsPage.h"
#include "ui/settings/VoiceInputPage.h"

#include <array>

namespace {

using D = SettingsDestination;
using Env = SettingsEnvironment;

SettingsPageFrame *makeAbout(const Env &env)
{
    auto *page = new AboutPage(env.updater, env.openUrl);
    // The log viewer opens over the settings window the page stands in.
    QObject::connect(page, &AboutPage::showLogRequested, page, [page, showLog = env.showLog] {
        if (showLog)
            showLog(page->window());
    });
    return page;
}

const std::array<SettingsPage, 9> pages{{
    {D::general, "General", "gear", "General",
     [](const Env &env) -> SettingsPageFrame * {
         return env.systemSettings ? new GeneralPage(*env.systemSettings) : nullptr;
     }},
    {D::voiceInput, "Voice Input", "mic.circle", "Voice & Transcription",
     [](const Env &env) -> SettingsPageFrame * {
         if (!env.systemSettings || !env.prompts || !env.aiServices)
             return nullptr;
         return new VoiceInputPage(*env.systemSettings, *env.prompts, *env.aiServices, env.voiceInput);
     }},
    {D::transcription, "Transcribe Models", "waveform", "Voice & Transcription",
     [](const Env &env) -> SettingsPageFrame * {
         if (!env.transcribeModels || !env.systemSettings)
             return nullptr;
         return new TranscribeModelsPage(*env.transcribeModels, *env.systemSettings);
     }},
    {D::dictionary, "Dictionary", "book.closed", "Voice & Transcription",
     [](const Env &env) -> SettingsPageFrame * {
         return env.dictionary && env.systemSettings ? new DictionaryPage(*env.systemSettings, *env.dictionary) : nullptr;
     }},
    {D::aiServices, "AI Services", "sparkles", "AI & Prompts",
     [](const Env &env) -> SettingsPageFrame * {
         return env.aiServices && env.systemSettings ? new AIServicesPage(*env.aiServices, *env.systemSettings) : nullptr;
     }},
    {D::systemPrompts, "System Prompts", "gear.badge", "AI & Prompts",
     [](const Env &env) -> SettingsPageFrame * { return env.prompts ? new SystemPromptsPage(*env.prompts) : nullptr; }},
    {D::userPrompts, "User Prompts", "text.bubble", "AI & Prompts",
     [](const Env &env) -> SettingsPageFrame * { return env.prompts ? new UserPromptsPage(*env.prompts) : nullptr; }},
    {D::dictationPrompts, "Dictation Prompts", "mic.fill", "AI & Prompts",
     [](const Env &env) -> SettingsPageFrame * {
         return env.prompts && env.systemSettings ? new DictationPromptsPage(*env.prompts, *env.systemSettings) : nullptr;
     }},
    {D::about, "About", "info.circle", "App", makeAbout},
}};

} // namespace

namespace SettingsPages {

std::span<const SettingsPage> all()
{
    return pages;
}

const SettingsPage &of(SettingsDestination destination)
{
    for (const SettingsPage &page : pages) {
        if (page.destination == destination)
            return page;
    }
    // Every destination has its row: a missing one is caught by the settings
    // window's tests, which open every page.
    qFatal("no settings page for destination %d", int(destination));
}

} // namespace SettingsPages
