#include "model/AIPrompt.h"

AIPrompt::AIPrompt(QString title, QString promptText, bool isSystemPrompt, bool enabled,
                   std::optional<QString> helpText, std::optional<QString> systemPromptID,
                   std::optional<QString> systemPromptIcon, qint64 systemPromptOrder, bool isDictationPrompt,
                   bool isDefaultDictationPrompt, std::optional<QString> dictationPromptID,
                   std::optional<QString> dictationPromptIcon, qint64 dictationPromptOrder)
    : title(std::move(title))
    , promptText(std::move(promptText))
    , enabled(enabled)
    , helpText(std::move(helpText))
    , isSystemPrompt(isSystemPrompt)
    , systemPromptID(std::move(systemPromptID))
    , systemPromptIcon(std::move(systemPromptIcon))
    , systemPromptOrder(systemPromptOrder)
    , isDictationPrompt(isDictationPrompt)
    , isDefaultDictationPrompt(isDefaultDictationPrompt)
    , dictationPromptID(std::move(dictationPromptID))
    , dictationPromptIcon(std::move(dictationPromptIcon))
    , dictationPromptOrder(dictationPromptOrder)
{
    createdAt = QDateTime::currentDateTime();
    updatedAt = QDateTime::currentDateTime();
}

void AIPrompt::update(const QString &newTitle, const QString &newPromptText)
{
    title = newTitle;
    promptText = newPromptText;
    updatedAt = QDateTime::currentDateTime();
}
