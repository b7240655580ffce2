#pragma once

#include "StdoutCapture.h"

#include "TestHttpServer.h"
#include "Waiting.h"
#include "ai/LLMChatTurn.h"
#include "ai/LLMResult.h"
#include "model/AIPrompt.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QJsonObject>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <memory>

// Runs the event loop until the future is finished (or the time is up) and
// returns its result, or a default value when it never finished.
template <typename T>
T awaitFuture(QFuture<T> future, int timeoutMs = defaultWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    if (!future.isFinished() || future.resultCount() == 0)
        return T();
    return future.result();
}

// "ok: <text>" or "error: <description>", and "broken result" when the result
// does not hold exactly one of text and error as its flag says.
QString outcomeText(const LLMResult &result);

AIPrompt makePrompt(const QString &title, const QString &promptText);

// An address on 127.0.0.1 where nothing listens.
QString closedPortBaseUrl();

// One web API client driven with valid arguments against a local server, so that
// the tables of outcomes can run over every client alike.
class WebClientHarness
{
public:
    virtual ~WebClientHarness() = default;
    virtual QString provider() const = 0;
    virtual QByteArray promptPath() const = 0;
    virtual QByteArray chatPath() const = 0;
    virtual QFuture<LLMResult> runPrompt(const AIPrompt &prompt, const QString &content) = 0;
    virtual QFuture<LLMResult> chat(const QString &prompt, const LLMChatHistory &history) = 0;
    // Success bodies carrying the model's text, and the provider's error body.
    virtual QByteArray promptReplyBody(const QString &text) const = 0;
    virtual QByteArray chatReplyBody(const QString &text) const = 0;
    virtual QByteArray errorBody(const QString &message) const = 0;
    // An error body with the message in the shape the provider does not use.
    virtual QByteArray otherShapeErrorBody(const QString &message) const = 0;
    // Success bodies that lack the reply member or hold it with another type.
    virtual QList<QByteArray> malformedReplyBodies(bool forChat) const = 0;
    virtual void setRequestTimeout(std::chrono::milliseconds timeout) = 0;
    virtual void setMaxReplyBytes(qint64 bytes) = 0;
};

QStringList webClientProviders(); // "OpenAI", "Gemini", "LM Studio", "Ollama"
std::unique_ptr<WebClientHarness> makeHarness(const QString &provider, const QString &baseUrl);

QJsonObject jsonBody(const RecordedRequest &request);
// Whether the text occurs anywhere in the request other than the named header.
bool occursOutsideHeader(const RecordedRequest &request, const QByteArray &text, const QByteArray &header);
