#include "ProviderReplies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ProviderReplies {

QByteArray chatCompletion(const QString &text)
{
    const QJsonObject message{{"role", "assistant"}, {"content", text}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", message}}}}}).toJson();
}

QByteArray geminiReply(const QString &text)
{
    const QJsonObject content{{"parts", QJsonArray{QJsonObject{{"text", text}}}}, {"role", "model"}};
    return QJsonDocument(QJsonObject{{"candidates", QJsonArray{QJsonObject{{"content", content}}}}}).toJson();
}

QByteArray ollamaChatReply(const QString &text)
{
    return QJsonDocument(QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", text}}}}).toJson();
}

QByteArray ollamaGenerateReply(const QString &text)
{
    return QJsonDocument(QJsonObject{{"response", text}, {"done", true}}).toJson();
}

} // namespace ProviderReplies
