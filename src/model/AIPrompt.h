#pragma once

#include "model/StoreRowTag.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// A prompt: an instruction with a title. Built-in system and dictation prompts use
// the same record but are rebuilt in memory at every launch and never stored.
// Whether a prompt card is expanded is view state and lives in the settings view.
struct AIPrompt {
    QUuid id = QUuid::createUuid();
    QString title;
    QString promptText;
    QDateTime createdAt = QDateTime::currentDateTime();
    QDateTime updatedAt = QDateTime::currentDateTime();
    bool enabled = true;
    std::optional<QString> helpText;
    bool isSystemPrompt = false;
    std::optional<QString> systemPromptID;
    std::optional<QString> systemPromptIcon;
    qint64 systemPromptOrder = 0;
    bool isDictationPrompt = false;
    bool isDefaultDictationPrompt = false;
    std::optional<QString> dictationPromptID;
    std::optional<QString> dictationPromptIcon;
    qint64 dictationPromptOrder = 0;

    AIPrompt() = default;
    explicit AIPrompt(StoreRowTag)
        : id()
        , createdAt()
        , updatedAt()
    {
    }
    AIPrompt(QString title, QString promptText, bool isSystemPrompt = false, bool enabled = true,
             std::optional<QString> helpText = std::nullopt, std::optional<QString> systemPromptID = std::nullopt,
             std::optional<QString> systemPromptIcon = std::nullopt, qint64 systemPromptOrder = 0,
             bool isDictationPrompt = false, bool isDefaultDictationPrompt = false,
             std::optional<QString> dictationPromptID = std::nullopt,
             std::optional<QString> dictationPromptIcon = std::nullopt, qint64 dictationPromptOrder = 0);

    // Sets the texts and stamps updatedAt; the caller saves.
    void update(const QString &newTitle, const QString &newPromptText);

    friend bool operator==(const AIPrompt &a, const AIPrompt &b) { return a.id == b.id; }
};
