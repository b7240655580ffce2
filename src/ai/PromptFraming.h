#pragma once

#include <QString>

// The two texts every prompt run sends: the instruction (the prompt's own text
// followed by the two sentences that set up the tag protocol) and the user's
// content wrapped in input tags. The model is asked to answer inside output
// tags; only what stands between them is kept (extractAIOutputContent).
class PromptFraming
{
public:
    static const QString firstTagSentence;  // "\nThe user content text is within ..."
    static const QString secondTagSentence; // "\nThe output MUST be returned inside ..."
    static const QString inputOpening;
    static const QString inputClosing;

    static QString instruction(const QString &promptText);
    // The content goes in unchanged: not trimmed, not escaped.
    static QString wrappedInput(const QString &content);
    // The text a prompt run answers with: the part between the output tags, trimmed.
    static QString promptReplyText(const QString &modelReply);
};
