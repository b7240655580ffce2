#pragma once

#include "ai/LLMChatTurn.h"

#include <QJsonArray>
#include <QString>

struct AIPrompt;

// The two texts every prompt run sends: the instruction (the prompt's own text
// followed by the two sentences that set up the tag protocol) and the user's
// content wrapped in input tags. The model is asked to answer inside output
// tags; only what stands between them is kept (extractAIOutputContent).
class PromptFraming
{
public:
    static const QString firstTagSentence; // "\nThe user content text is within ..."
    static const QString secondTagSentence; // "\nThe output MUST be returned inside ..."
    static const QString inputOpening;
    static const QString inputClosing;

    static QString instruction(const QString &promptText);
    // The content goes in unchanged: not trimmed, not escaped.
    static QString wrappedInput(const QString &content);
    // The text a prompt run answers with: the part between the output tags, trimmed.
    static QString promptReplyText(const QString &modelReply);

    // The "messages" of a chat-completions request (OpenAI and LM Studio speak
    // the same format): a prompt run is the instruction as the system message and
    // the wrapped content as the user message; a chat is the history in order,
    // then the new prompt as the user message.
    static QJsonArray chatCompletionMessages(const AIPrompt &prompt, const QString &content);
    static QJsonArray chatCompletionMessages(const LLMChatHistory &history, const QString &prompt);
};
