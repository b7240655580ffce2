#pragma once

#include "ai/AIProviderDispatcher.h"
#include "model/AIMessage.h"
#include "model/StoreError.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class AIPromptViewModel;
class AIServiceViewModel;
class Store;

// The one Ask-AI conversation: every message is stored, so it survives restarts.
// A send stores the user's message, expands a prompt command at its start and asks
// the default AI service for a reply, which is stored as an assistant message (or
// a readable failure).
class AIChattingInputViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString messageText READ messageText WRITE setMessageText NOTIFY messageTextChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QList<AIMessage> messages READ messages NOTIFY messagesChanged)

public:
    // What a prompt command in a message expands to.
    struct ExpandedCommand {
        QString textToStore;
        std::optional<QString> promptToSend;
        std::optional<QString> promptTitle;
    };

    // Loads the stored conversation before it returns.
    explicit AIChattingInputViewModel(Store &store, QObject *parent = nullptr);

    // Links set by the application object after construction. The "/" menu's
    // picks reach the Ask-AI screen directly, so no link to the menu is needed.
    void setAIServiceViewModel(AIServiceViewModel *registry);
    void setAIPromptViewModel(AIPromptViewModel *library);
    void setProviderDispatcher(AIProviderDispatcher dispatcher) { m_dispatcher = std::move(dispatcher); }

    QString messageText() const { return m_messageText; }
    void setMessageText(const QString &text);
    bool isLoading() const { return m_isLoading; }
    // Oldest first.
    QList<AIMessage> messages() const { return m_messages; }

    // Dictated text: the whole text of an empty composer, else appended after a blank.
    void appendTranscribedText(const QString &text);
    void fetchMessages();
    void sendMessage();
    ExpandedCommand expandPromptCommand(const QString &text) const;
    // Asks the default service; the reply arrives later through messages.
    void requestAIReply(const AIMessage &userMessage, const std::optional<QString> &expandedPrompt);
    // The Ask-AI screen's clear action. A failed delete keeps the conversation; a
    // successful one also drops the reply still awaited, if any.
    StoreResult<void> clearMessages();

signals:
    void messageTextChanged();
    void isLoadingChanged();
    void messagesChanged();

private:
    void sendToService(const std::optional<AIServiceInstance> &service, const AIMessage &userMessage,
                       const std::optional<QString> &expandedPrompt);
    void setLoading(bool loading);
    void storeReply(const AIMessage &reply);

    Store &m_store;
    QPointer<AIServiceViewModel> m_aiServiceViewModel;
    QPointer<AIPromptViewModel> m_aiPromptViewModel;
    AIProviderDispatcher m_dispatcher;
    QString m_messageText;
    bool m_isLoading = false;
    // Counts cleared conversations, so that a reply still on its way when the
    // conversation is cleared is dropped rather than shown in the new one.
    quint64 m_conversation = 0;
    QList<AIMessage> m_messages;
};
