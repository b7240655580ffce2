#pragma once

#include "ai/LLMResult.h"
#include "ai/LLMServiceError.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

// The HTTP side that the web API clients share: one request per call on the GUI
// thread's event loop, a deadline per request, a cap on the bytes read, and the
// mapping of every outcome (transport failure, status, body) to a result with
// its console line. One exchange serves one provider.
class LLMHttpExchange : public QObject
{
    Q_OBJECT
public:
    // Where a provider puts its message in an error reply: {"error": {"message": M}}
    // (OpenAI, Gemini, LM Studio) or {"error": M} (Ollama).
    enum class ErrorBodyShape { errorObjectWithMessage, errorString };
    // A prompt run keeps the text between the output tags, trimmed; a chat keeps
    // the reply exactly as received.
    enum class ReplyUse { promptRun, chat };

    // Reads the reply text out of a success body; nullopt when the body has
    // another shape.
    using ReplyReader = std::function<std::optional<QString>(const QJsonObject &)>;

    // The reply text of an OpenAI-style chat completion: choices[0].message.content,
    // where "choices" is a non-empty array of objects.
    static std::optional<QString> readChatCompletionContent(const QJsonObject &body);

    static constexpr qint64 defaultMaxReplyBytes = 16 * 1024 * 1024;
    // How much of a server's own error message is shown or printed.
    static constexpr qsizetype maxServerMessageLength = 1000;

    // Whether a text holds a control character (a line break among them): such a
    // text must never go into a request header.
    static bool hasControlCharacter(const QString &text);
    // A text from a server made safe to show and to print as one console line:
    // line breaks become blanks, other control characters go, and at most
    // maxServerMessageLength characters are kept.
    static QString displayableServerText(const QString &text);

    LLMHttpExchange(QString provider, ErrorBodyShape errorBodyShape, QObject *parent = nullptr);

    QString provider() const { return m_provider; }

    qint64 maxReplyBytes() const { return m_maxReplyBytes; }
    void setMaxReplyBytes(qint64 bytes) { m_maxReplyBytes = bytes; }

    // Whether an address text parses as a URL (an empty text never does, a bare
    // path does).
    static bool isValidAddress(const QString &text);
    static QUrl addressUrl(const QString &text);

    // Posts the body as JSON. `secret`, when not empty, is the credential sent in a
    // header; it is cut out of every text that comes back from the server.
    QFuture<LLMResult> postCompletion(QNetworkRequest request, const QJsonObject &body, std::chrono::milliseconds timeout,
                                      ReplyReader readReply, ReplyUse use, const QString &secret = {});

    // The model ids a server lists, or why there are none to show.
    using ModelList = std::expected<QStringList, LLMServiceError>;

    // GETs a model list and keeps, of every object of the array `listMember`, the
    // string member `idMember`. A failure is printed and returned; whoever lists
    // the models treats it as an empty list.
    QFuture<ModelList> fetchModelList(const QString &addressText, std::chrono::milliseconds timeout,
                                      const QString &listMember, const QString &idMember);

private:
    struct Outcome {
        std::optional<LLMServiceError> transportError;
        std::optional<int> status; // absent when the reply is not an HTTP reply
        QByteArray body;
    };

    void send(const QNetworkRequest &request, const QByteArray &body, bool post, std::chrono::milliseconds timeout,
              std::function<void(const Outcome &)> done);
    LLMResult judgeCompletion(const Outcome &outcome, const ReplyReader &readReply, ReplyUse use,
                              const QString &secret) const;
    ModelList judgeModelList(const Outcome &outcome, const QString &listMember, const QString &idMember) const;
    std::optional<QString> serverMessage(const QByteArray &body) const;
    LLMResult fail(const QString &consoleLine, const LLMServiceError &error) const;

    QString m_provider;
    ErrorBodyShape m_errorBodyShape;
    qint64 m_maxReplyBytes = defaultMaxReplyBytes;
    QNetworkAccessManager m_manager;
};
