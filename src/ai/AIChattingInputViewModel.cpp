#include "ai/AIChattingInputViewModel.h"

#include "ai/AIPromptViewModel.h"
#include "ai/AIServiceViewModel.h"
#include "ai/LLMConsole.h"
#include "model/Store.h"
#include "model/WhenFinished.h"

#include <QRegularExpression>

namespace {

const QString noServiceText = QStringLiteral("Please configure an AI service in Settings first.");
const QString failedReplyPrefix = QStringLiteral("Sorry, I encountered an error: ");

// The texts the conversation shows in place of an answer. They stand in the chat
// as assistant messages, but the service never said them: sent back as turns,
// they would tell it that it had failed, or refused, before.
bool isFailureText(const AIMessage &message)
{
    return message.role == AIMessage::MessageRole::assistant
        && (message.content == noServiceText || message.content.startsWith(failedReplyPrefix));
}

} // namespace

AIChattingInputViewModel::AIChattingInputViewModel(Store &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    fetchMessages();
}

void AIChattingInputViewModel::setAIServiceViewModel(AIServiceViewModel *registry)
{
    m_aiServiceViewModel = registry;
}

void AIChattingInputViewModel::setAIPromptViewModel(AIPromptViewModel *library)
{
    m_aiPromptViewModel = library;
}

void AIChattingInputViewModel::setMessageText(const QString &text)
{
    if (m_messageText == text)
        return;
    m_messageText = text;
    emit messageTextChanged();
}

void AIChattingInputViewModel::appendTranscribedText(const QString &text)
{
    setMessageText(m_messageText.isEmpty() ? text : m_messageText + QLatin1Char(' ') + text);
}

void AIChattingInputViewModel::fetchMessages()
{
    auto stored = m_store.fetchMessages();
    if (!stored) {
        printLLMConsoleLine(QStringLiteral("Failed to fetch AI messages: ") + stored.error().description());
        m_messages.clear();
    } else {
        m_messages = *stored;
    }
    emit messagesChanged();
}

void AIChattingInputViewModel::sendMessage()
{
    const QString trimmed = m_messageText.trimmed();
    if (trimmed.isEmpty())
        return;
    const ExpandedCommand expanded = expandPromptCommand(trimmed);
    const AIMessage userMessage(expanded.textToStore, QDateTime::currentDateTime(), AIMessage::MessageRole::user,
                                std::nullopt, expanded.promptTitle);
    auto saved = m_store.insert(userMessage);
    if (!saved) {
        printLLMConsoleLine(QStringLiteral("Error saving user message: ") + saved.error().description());
        return;
    }
    m_messages.append(userMessage);
    emit messagesChanged();
    setMessageText(QString());
    requestAIReply(userMessage, expanded.promptToSend);
}

AIChattingInputViewModel::ExpandedCommand AIChattingInputViewModel::expandPromptCommand(const QString &text) const
{
    // White space after the command in the Unicode sense, line breaks included.
    static const QRegularExpression command(QStringLiteral("^/\\[([^\\]]+)\\]\\s*"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const ExpandedCommand unchanged{text, std::nullopt, std::nullopt};
    const QRegularExpressionMatch match = command.match(text);
    if (!match.hasMatch() || !m_aiPromptViewModel)
        return unchanged;
    const QString title = match.captured(1);
    // Exact title, and a switched-off prompt still counts here.
    const QList<AIPrompt> prompts = m_aiPromptViewModel->prompts();
    const auto prompt = std::find_if(prompts.cbegin(), prompts.cend(),
                                     [&](const AIPrompt &p) { return p.title == title; });
    if (prompt == prompts.cend())
        return unchanged;
    const QString rest = text.mid(match.capturedEnd(0)).trimmed();
    if (rest.isEmpty())
        return {title, prompt->promptText, title};
    return {rest, prompt->promptText + QStringLiteral("\n\n The user input content is as following: \n") + rest, title};
}

void AIChattingInputViewModel::requestAIReply(const AIMessage &userMessage, const std::optional<QString> &expandedPrompt)
{
    setLoading(true);
    if (!m_aiServiceViewModel) {
        printLLMConsoleLine(QStringLiteral("No AI service view model"));
        setLoading(false);
        return;
    }
    // A key still on its way from the keyring is waited for, the reply shown as
    // loading meanwhile.
    const quint64 asked = m_conversation;
    m_aiServiceViewModel->withDefaultService(
        this, [this, userMessage, expandedPrompt, asked](const std::optional<AIServiceInstance> &service) {
            if (asked != m_conversation)
                return;
            sendToService(service, userMessage, expandedPrompt);
        });
}

void AIChattingInputViewModel::sendToService(const std::optional<AIServiceInstance> &service,
                                             const AIMessage &userMessage, const std::optional<QString> &expandedPrompt)
{
    if (!service) {
        storeReply(AIMessage(noServiceText, QDateTime::currentDateTime(), AIMessage::MessageRole::assistant));
        setLoading(false);
        return;
    }

    // The conversation so far, without the message being answered: that one goes
    // to the service as the prompt, and only once.
    LLMChatHistory history;
    for (const AIMessage &m : std::as_const(m_messages)) {
        if (m.id == userMessage.id || isFailureText(m))
            continue;
        history.append(
            {m.role == AIMessage::MessageRole::user ? QStringLiteral("user") : QStringLiteral("assistant"), m.content});
    }
    const QString prompt = expandedPrompt.value_or(userMessage.content);
    const QString provider = toRawValue(service->provider());

    const quint64 conversation = m_conversation;
    whenFinished(
        m_dispatcher.chat(*service, prompt, history), this, [this, provider, conversation](const LLMResult &result) {
            // A reply to a conversation cleared meanwhile belongs to nothing on screen.
            if (conversation != m_conversation)
                return;
            QString content;
            if (result.success && result.text)
                content = *result.text;
            else
                content = failedReplyPrefix
                    + (result.error ? result.error->description() : QStringLiteral("Unknown error"));
            storeReply(AIMessage(content, QDateTime::currentDateTime(), AIMessage::MessageRole::assistant, provider));
            setLoading(false);
        });
}

StoreResult<void> AIChattingInputViewModel::clearMessages()
{
    const QList<AIMessage> doomed = m_messages;
    auto removed = m_store.write([&](StoreTransaction &tx) {
        for (const AIMessage &m : doomed)
            tx.remove(m);
    });
    if (!removed) {
        printLLMConsoleLine(QStringLiteral("Error clearing messages: ") + removed.error().description());
        return removed;
    }
    m_messages.clear();
    ++m_conversation;
    emit messagesChanged();
    setLoading(false);
    return {};
}

void AIChattingInputViewModel::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void AIChattingInputViewModel::storeReply(const AIMessage &reply)
{
    // A reply that could not be stored is not shown either: it would be gone at
    // the next launch while the screen still showed it.
    auto saved = m_store.insert(reply);
    if (!saved) {
        printLLMConsoleLine(QStringLiteral("Error saving AI reply: ") + saved.error().description());
        return;
    }
    m_messages.append(reply);
    emit messagesChanged();
}
