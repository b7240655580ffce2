#include "AITestSupport.h"

#include "ai/GeminiLLMService.h"
#include "ai/LMStudioLLMService.h"
#include "ai/OllamaLLMService.h"
#include "ai/OpenAILLMService.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <cstdio>

QString outcomeText(const LLMResult &result)
{
    if (result.success && result.text && !result.error)
        return QStringLiteral("ok: ") + *result.text;
    if (!result.success && !result.text && result.error)
        return QStringLiteral("error: ") + result.error->description();
    return QStringLiteral("broken result");
}

AIPrompt makePrompt(const QString &title, const QString &promptText)
{
    AIPrompt prompt;
    prompt.title = title;
    prompt.promptText = promptText;
    return prompt;
}

QString closedPortBaseUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

namespace {

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray choicesBody(const QString &text)
{
    return json(
        {{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", text}}}}}}});
}

QByteArray errorObjectBody(const QString &message)
{
    return json({{"error", QJsonObject{{"message", message}, {"code", 401}}}});
}

QList<QByteArray> choicesMalformed()
{
    return {
        "[]",
        "{}",
        R"({"choices":[]})",
        R"({"choices":{"message":{"content":"x"}}})",
        R"({"choices":["x"]})",
        R"({"choices":[{}]})",
        R"({"choices":[{"message":"x"}]})",
        R"({"choices":[{"message":{}}]})",
        R"({"choices":[{"message":{"content":42}}]})",
        R"({"choices":[{"message":{"content":null}}]})",
    };
}

const QString testKey = QStringLiteral("test-key-0123456789");

class OpenAIHarness : public WebClientHarness
{
public:
    explicit OpenAIHarness(QString base)
        : m_base(std::move(base))
    {
    }
    QString provider() const override { return QStringLiteral("OpenAI"); }
    QByteArray promptPath() const override { return "/v1/chat/completions"; }
    QByteArray chatPath() const override { return "/v1/chat/completions"; }
    QFuture<LLMResult> runPrompt(const AIPrompt &prompt, const QString &content) override
    {
        return m_client.runPrompt(prompt, content, testKey, QStringLiteral("gpt-test"), m_base + "/v1/chat/completions");
    }
    QFuture<LLMResult> chat(const QString &prompt, const LLMChatHistory &history) override
    {
        return m_client.chat(prompt, history, testKey, QStringLiteral("gpt-test"), m_base + "/v1/chat/completions");
    }
    QByteArray promptReplyBody(const QString &text) const override { return choicesBody(text); }
    QByteArray chatReplyBody(const QString &text) const override { return choicesBody(text); }
    QByteArray errorBody(const QString &message) const override { return errorObjectBody(message); }
    QByteArray otherShapeErrorBody(const QString &message) const override { return json({{"error", message}}); }
    QList<QByteArray> malformedReplyBodies(bool) const override { return choicesMalformed(); }
    void setRequestTimeout(std::chrono::milliseconds timeout) override { m_client.setRequestTimeout(timeout); }
    void setMaxReplyBytes(qint64 bytes) override { m_client.setMaxReplyBytes(bytes); }

private:
    QString m_base;
    OpenAILLMService m_client;
};

class GeminiHarness : public WebClientHarness
{
public:
    explicit GeminiHarness(const QString &base)
        : m_client(base + "/v1beta/models/")
    {
    }
    QString provider() const override { return QStringLiteral("Gemini"); }
    QByteArray promptPath() const override { return "/v1beta/models/gemini-test:generateContent"; }
    QByteArray chatPath() const override { return promptPath(); }
    QFuture<LLMResult> runPrompt(const AIPrompt &prompt, const QString &content) override
    {
        return m_client.runPrompt(prompt, content, testKey, QStringLiteral("gemini-test"));
    }
    QFuture<LLMResult> chat(const QString &prompt, const LLMChatHistory &history) override
    {
        return m_client.chat(prompt, history, testKey, QStringLiteral("gemini-test"));
    }
    QByteArray promptReplyBody(const QString &text) const override
    {
        const QJsonObject content{{"role", "model"}, {"parts", QJsonArray{QJsonObject{{"text", text}}}}};
        return json({{"candidates", QJsonArray{QJsonObject{{"content", content}, {"finishReason", "STOP"}}}}});
    }
    QByteArray chatReplyBody(const QString &text) const override { return promptReplyBody(text); }
    QByteArray errorBody(const QString &message) const override { return errorObjectBody(message); }
    QByteArray otherShapeErrorBody(const QString &message) const override { return json({{"error", message}}); }
    QList<QByteArray> malformedReplyBodies(bool) const override
    {
        return {
            "[]",
            "{}",
            R"({"candidates":[]})",
            R"({"candidates":{"content":{"parts":[{"text":"x"}]}}})",
            R"({"candidates":["x"]})",
            R"({"candidates":[{}]})",
            R"({"candidates":[{"content":"x"}]})",
            R"({"candidates":[{"content":{}}]})",
            R"({"candidates":[{"content":{"parts":[]}},{"content":{"parts":[{"text":"later"}]}}]})",
            R"({"candidates":[{"content":{"parts":[{}]}}]})",
            R"({"candidates":[{"content":{"parts":[{"text":42}]}}]})",
            R"({"candidates":[{"content":{"parts":[{"text":null}]}}]})",
        };
    }
    void setRequestTimeout(std::chrono::milliseconds timeout) override { m_client.setRequestTimeout(timeout); }
    void setMaxReplyBytes(qint64 bytes) override { m_client.setMaxReplyBytes(bytes); }

private:
    GeminiLLMService m_client;
};

class LMStudioHarness : public WebClientHarness
{
public:
    explicit LMStudioHarness(QString base)
        : m_base(std::move(base))
    {
    }
    QString provider() const override { return QStringLiteral("LM Studio"); }
    QByteArray promptPath() const override { return "/v1/chat/completions"; }
    QByteArray chatPath() const override { return "/v1/chat/completions"; }
    QFuture<LLMResult> runPrompt(const AIPrompt &prompt, const QString &content) override
    {
        return m_client.runPrompt(prompt, content, QStringLiteral("local-model"), m_base + "/v1/chat/completions");
    }
    QFuture<LLMResult> chat(const QString &prompt, const LLMChatHistory &history) override
    {
        return m_client.chat(prompt, history, m_base, QStringLiteral("local-model"));
    }
    QByteArray promptReplyBody(const QString &text) const override { return choicesBody(text); }
    QByteArray chatReplyBody(const QString &text) const override { return choicesBody(text); }
    QByteArray errorBody(const QString &message) const override { return errorObjectBody(message); }
    QByteArray otherShapeErrorBody(const QString &message) const override { return json({{"error", message}}); }
    QList<QByteArray> malformedReplyBodies(bool) const override { return choicesMalformed(); }
    void setRequestTimeout(std::chrono::milliseconds timeout) override { m_client.setRequestTimeout(timeout); }
    void setMaxReplyBytes(qint64 bytes) override { m_client.setMaxReplyBytes(bytes); }

private:
    QString m_base;
    LMStudioLLMService m_client;
};

class OllamaHarness : public WebClientHarness
{
public:
    explicit OllamaHarness(QString base)
        : m_base(std::move(base))
    {
    }
    QString provider() const override { return QStringLiteral("Ollama"); }
    QByteArray promptPath() const override { return "/api/generate"; }
    QByteArray chatPath() const override { return "/api/chat"; }
    QFuture<LLMResult> runPrompt(const AIPrompt &prompt, const QString &content) override
    {
        return m_client.runPrompt(prompt, content, QStringLiteral("llama3.2"), m_base + "/api/generate");
    }
    QFuture<LLMResult> chat(const QString &prompt, const LLMChatHistory &history) override
    {
        return m_client.chat(prompt, history, m_base, QStringLiteral("llama3.2"));
    }
    QByteArray promptReplyBody(const QString &text) const override
    {
        return json({{"model", "llama3.2"}, {"response", text}, {"done", true}});
    }
    QByteArray chatReplyBody(const QString &text) const override
    {
        return json(
            {{"model", "llama3.2"}, {"message", QJsonObject{{"role", "assistant"}, {"content", text}}}, {"done", true}});
    }
    QByteArray errorBody(const QString &message) const override { return json({{"error", message}}); }
    QByteArray otherShapeErrorBody(const QString &message) const override { return errorObjectBody(message); }
    QList<QByteArray> malformedReplyBodies(bool forChat) const override
    {
        if (forChat) {
            return {"[]",
                    "{}",
                    R"({"response":"x"})",
                    R"({"message":"x"})",
                    R"({"message":{}})",
                    R"({"message":{"content":42}})",
                    R"({"message":{"content":null}})"};
        }
        return {"[]",
                "{}",
                R"({"message":{"content":"x"}})",
                R"({"response":42})",
                R"({"response":null})",
                R"({"response":["x"]})"};
    }
    void setRequestTimeout(std::chrono::milliseconds timeout) override { m_client.setRequestTimeout(timeout); }
    void setMaxReplyBytes(qint64 bytes) override { m_client.setMaxReplyBytes(bytes); }

private:
    QString m_base;
    OllamaLLMService m_client;
};

} // namespace

QStringList webClientProviders()
{
    return {QStringLiteral("OpenAI"), QStringLiteral("Gemini"), QStringLiteral("LM Studio"), QStringLiteral("Ollama")};
}

std::unique_ptr<WebClientHarness> makeHarness(const QString &provider, const QString &baseUrl)
{
    if (provider == QLatin1String("OpenAI"))
        return std::make_unique<OpenAIHarness>(baseUrl);
    if (provider == QLatin1String("Gemini"))
        return std::make_unique<GeminiHarness>(baseUrl);
    if (provider == QLatin1String("LM Studio"))
        return std::make_unique<LMStudioHarness>(baseUrl);
    return std::make_unique<OllamaHarness>(baseUrl);
}

QJsonObject jsonBody(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

bool occursOutsideHeader(const RecordedRequest &request, const QByteArray &text, const QByteArray &header)
{
    if (request.path.contains(text) || request.body.contains(text) || request.method.contains(text))
        return true;
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        if (it.key() != header.toLower() && (it.key().contains(text) || it.value().contains(text)))
            return true;
    }
    return false;
}
