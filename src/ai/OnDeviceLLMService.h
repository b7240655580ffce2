#pragma once

#include "ai/LLMChatTurn.h"
#include "ai/LLMResult.h"
#include "ai/LLMServiceError.h"
#include "model/AIPrompt.h"

#include <QFuture>
#include <QObject>

// Client of the operating system's on-device language model. That model exists
// only on macOS 26 and later, so on every other system each request ends, after
// its argument checks, with unsupportedOS.
class OnDeviceLLMService : public QObject
{
    Q_OBJECT
public:
    using ServiceError = LLMServiceError;

    // How many of the latest history pairs the chat transcript keeps.
    static constexpr int transcriptPairLimit = 10;

    explicit OnDeviceLLMService(QObject *parent = nullptr);

    static OnDeviceLLMService &shared();

    // Whether the running system has the on-device model (macOS 26 or later).
    static bool isSupportedOS();
    // The conversation as the model session's instructions: "Conversation so far:"
    // and one "User: ..." or "Assistant: ..." line per pair of the last ten, each
    // ending in a line feed; the empty text for an empty history.
    static QString transcript(const LLMChatHistory &history);

    QFuture<LLMResult> runPrompt(const AIPrompt &prompt, const QString &content);
    QFuture<LLMResult> chat(const QString &prompt, const LLMChatHistory &history);
};
