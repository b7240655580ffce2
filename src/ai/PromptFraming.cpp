#include "ai/PromptFraming.h"

#include "model/StringExtensions.h"

const QString PromptFraming::firstTagSentence =
    QStringLiteral("\nThe user content text is within the <UserInputContent></UserInputContent>.");
const QString PromptFraming::secondTagSentence =
    QStringLiteral("\nThe output MUST be returned inside <AIOutputContent></AIOutputContent> tags.");
const QString PromptFraming::inputOpening = QStringLiteral("Here is the input content text: <UserInputContent>");
const QString PromptFraming::inputClosing = QStringLiteral("</UserInputContent>");

QString PromptFraming::instruction(const QString &promptText)
{
    return promptText + firstTagSentence + secondTagSentence;
}

QString PromptFraming::wrappedInput(const QString &content)
{
    return inputOpening + content + inputClosing;
}

QString PromptFraming::promptReplyText(const QString &modelReply)
{
    return extractAIOutputContent(modelReply).trimmed();
}
