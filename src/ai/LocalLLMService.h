#pragma once

#include "ai/LLMChatTurn.h"
#include "ai/LLMHttpExchange.h"
#include "ai/LLMResult.h"
#include "ai/LLMServiceError.h"
#include "ai/LocalRequestTimeout.h"
#include "model/AIPrompt.h"
#include "model/AIServiceInstance.h"

#include <QCoreApplication>
#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

// Where an AI server on this machine differs from another one: its paths, the
// shape of its requests and replies, and where it puts its error message.
struct LocalLLMConfiguration {
    AIServiceProvider provider;
    QString promptRunPath;
    QString chatPath;
    QString modelListPath;
    // The array of the model list reply, and the string member of each entry.
    QString modelListMember;
    QString modelIdMember;
    LLMHttpExchange::ErrorBodyShape errorBodyShape;
    // Members every completion body carries beside the model and the text.
    QJsonObject fixedBodyMembers;
    // The members of a prompt run's body that carry the instruction and the
    // wrapped content.
    QJsonObject (*promptRunMembers)(const AIPrompt &prompt, const QString &content);
    std::optional<QString> (*readPromptRunReply)(const QJsonObject &body);
    std::optional<QString> (*readChatReply)(const QJsonObject &body);

    static LocalLLMConfiguration ollama();
    static LocalLLMConfiguration lmStudio();

    // The display name, as the error texts and console lines carry it.
    QString providerName() const { return toRawValue(provider); }
    QString defaultBaseAddress() const { return AIServiceProviders::defaultEndpoint(provider); }
};

// Client of an AI server on this machine (no key, no streaming). fetchModels
// and chat take the server's base address and append their paths; runPrompt
// takes the complete address, which its callers build from promptRunPath.
class LocalLLMService : public QObject
{
    Q_OBJECT
public:
    using ServiceError = LLMServiceError;

    // Local models may take minutes to answer; the model list should be quick.
    static constexpr std::chrono::milliseconds defaultRequestTimeout{std::chrono::seconds(300)};
    static constexpr std::chrono::milliseconds defaultModelListTimeout{std::chrono::seconds(10)};

    explicit LocalLLMService(LocalLLMConfiguration configuration, QObject *parent = nullptr);

    const LocalLLMConfiguration &configuration() const { return m_configuration; }

    // The model names the server offers, in its order, or why it offers none.
    QFuture<LLMHttpExchange::ModelList> fetchModels(const QString &baseAddress);
    QFuture<LLMResult> runPrompt(const AIPrompt &prompt, const QString &content, const QString &model,
                                 const QString &endpoint);
    QFuture<LLMResult> chat(const QString &prompt, const LLMChatHistory &history, const QString &baseAddress,
                            const QString &model);

    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    std::chrono::milliseconds modelListTimeout() const { return m_modelListTimeout; }
    void setModelListTimeout(std::chrono::milliseconds timeout) { m_modelListTimeout = timeout; }
    qint64 maxReplyBytes() const { return m_exchange.maxReplyBytes(); }
    void setMaxReplyBytes(qint64 bytes) { m_exchange.setMaxReplyBytes(bytes); }

protected:
    // The process-wide client of one configuration, created on first use on the
    // GUI thread and owned by the application object.
    template <typename Client>
    static Client &sharedClient()
    {
        static QPointer<Client> instance;
        if (!instance) {
            instance = new Client(QCoreApplication::instance());
            instance->setRequestTimeout(localRequestTimeout(defaultRequestTimeout));
        }
        return *instance;
    }

private:
    QFuture<LLMResult> send(const QString &address, const QString &model, const QJsonObject &textMembers,
                            LLMHttpExchange::ReplyReader readReply, LLMHttpExchange::ReplyUse use);

    LocalLLMConfiguration m_configuration;
    LLMHttpExchange m_exchange;
    std::chrono::milliseconds m_requestTimeout = defaultRequestTimeout;
    std::chrono::milliseconds m_modelListTimeout = defaultModelListTimeout;
};
