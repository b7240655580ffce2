#include "ai/PromptFraming.h"

#include "model/AIPrompt.h"

#include <QJsonObject>

#include "model/StringExtensions.h"

const QString PromptFraming::firstTagSentence = QStringLiteral(
    "\nThe user content text is within the <UserInputContent></UserInputContent>.");
const QString PromptFraming::secondTagSentence = QStringLiteral(
    "\nThe output MUST be returned inside <AIOutputContent></AIOutputContent> tags.");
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

namespace {
QJsonObject chatMessage(const QString &role, const QString &content)
{
    return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}
} // namespace

QJsonArray PromptFraming::chatCompletionMessages(const AIPrompt &prompt, const QString &content)
{
    return QJsonArray{chatMessage(QStringLiteral("system"), instruction(prompt.promptText)),
                      chatMessage(QStringLiteral("user"), wrappedInput(content))};
}

QJsonArray PromptFraming::chatCompletionMessages(const LLMChatHistory &history, const QString &prompt)
{
    QJsonArray messages;
    for (const LLMChatTurn &turn : history)
        messages.append(chatMessage(turn.role, turn.content));
    messages.append(chatMessage(QStringLiteral("user"), prompt));
    return messages;
}
