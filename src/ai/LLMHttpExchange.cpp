#include "ai/LLMHttpExchange.h"

#include "ai/LLMConsole.h"
#include "ai/PromptFraming.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QPromise>
#include <QTimer>

#include <memory>

namespace {

const char *const timedOutProperty = "quillovaneTimedOut";
const char *const tooLargeProperty = "quillovaneTooLarge";

// Qt reports 4xx and 5xx replies as errors too; only these codes mean that no
// complete HTTP reply arrived (refused, reset, cut short, time-out, proxy, no
// such scheme), whatever status line may have come before.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
           || error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

QString withoutSecret(QString text, const QString &secret)
{
    const QString trimmed = secret.trimmed();
    if (!trimmed.isEmpty())
        text.replace(trimmed, QStringLiteral("***"));
    return text;
}

// The way a list of texts is written in the console: ["a", "b"].
QString quotedList(const QStringList &items)
{
    QStringList quoted;
    for (QString item : items) {
        item.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('"'), QLatin1String("\\\""))
            .replace(QLatin1Char('\n'), QLatin1String("\\n"))
            .replace(QLatin1Char('\r'), QLatin1String("\\r"))
            .replace(QLatin1Char('\t'), QLatin1String("\\t"));
        quoted.append(QLatin1Char('"') + item + QLatin1Char('"'));
    }
    return QLatin1Char('[') + quoted.join(QLatin1String(", ")) + QLatin1Char(']');
}

} // namespace

LLMHttpExchange::LLMHttpExchange(QString provider, ErrorBodyShape errorBodyShape, QObject *parent)
    : QObject(parent)
    , m_provider(std::move(provider))
    , m_errorBodyShape(errorBodyShape)
{
}

QUrl LLMHttpExchange::addressUrl(const QString &text)
{
    return QUrl(text, QUrl::TolerantMode);
}

bool LLMHttpExchange::isValidAddress(const QString &text)
{
    return addressUrl(text).isValid();
}

std::optional<QString> LLMHttpExchange::readChatCompletionContent(const QJsonObject &body)
{
    const QJsonValue choices = body.value(QLatin1String("choices"));
    const QJsonArray array = choices.toArray();
    if (!choices.isArray() || array.isEmpty())
        return std::nullopt;
    for (const QJsonValue &choice : array) {
        if (!choice.isObject())
            return std::nullopt;
    }
    const QJsonValue message = array.first().toObject().value(QLatin1String("message"));
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    if (!message.isObject() || !content.isString())
        return std::nullopt;
    return content.toString();
}

QFuture<LLMResult> LLMHttpExchange::postCompletion(QNetworkRequest request, const QJsonObject &body,
                                                   std::chrono::milliseconds timeout,
                                                   ReplyReader readReply, ReplyUse use,
                                                   const QString &secret)
{
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);

    auto promise = std::make_shared<QPromise<LLMResult>>();
    promise->start();
    send(request, json, true, timeout,
         [this, promise, readReply = std::move(readReply), use, secret](const Outcome &outcome) {
             promise->addResult(judgeCompletion(outcome, readReply, use, secret));
             promise->finish();
         });
    return promise->future();
}

QFuture<QStringList> LLMHttpExchange::fetchModelList(const QString &addressText,
                                                     std::chrono::milliseconds timeout,
                                                     const QString &listMember, const QString &idMember)
{
    auto promise = std::make_shared<QPromise<QStringList>>();
    promise->start();
    if (!isValidAddress(addressText)) {
        printLLMConsoleLine(QStringLiteral("Invalid %1 server URL: %2").arg(m_provider, addressText));
        promise->addResult(QStringList());
        promise->finish();
        return promise->future();
    }

    send(QNetworkRequest(addressUrl(addressText)), {}, false, timeout,
         [this, promise, listMember, idMember](const Outcome &outcome) {
             promise->addResult(judgeModelList(outcome, listMember, idMember));
             promise->finish();
         });
    return promise->future();
}

void LLMHttpExchange::send(const QNetworkRequest &prepared, const QByteArray &body, bool post,
                           std::chrono::milliseconds timeout, std::function<void(const Outcome &)> done)
{
    QNetworkRequest request = prepared;
    // No state between requests: nothing is cached and no cookie is kept or sent.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    QNetworkReply *reply = post ? m_manager.post(request, body) : m_manager.get(request);
    const qint64 cap = m_maxReplyBytes;

    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply] {
        reply->setProperty(timedOutProperty, true);
        reply->abort();
    });
    deadline->start(timeout);

    // Stop reading as soon as the reply is known to exceed the cap, whether by its
    // announced length or by what has arrived.
    auto guardSize = [reply, cap](qint64 received, qint64 total) {
        if (reply->isFinished() || reply->property(tooLargeProperty).toBool())
            return;
        if (received > cap || total > cap) {
            reply->setProperty(tooLargeProperty, true);
            // A reply with an error status is failed by Qt itself, and aborting it
            // as well races with that; its body is ignored and the deadline still
            // bounds it. Others are aborted queued: Qt may still be inside its own
            // handling of this reply's status and must not be cut off half-way.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 400)
                return;
            QMetaObject::invokeMethod(
                reply,
                [reply] {
                    if (!reply->isFinished() && reply->error() == QNetworkReply::NoError)
                        reply->abort();
                },
                Qt::QueuedConnection);
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, guardSize] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        guardSize(0, length.isValid() ? length.toLongLong() : -1);
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, guardSize);

    connect(reply, &QNetworkReply::finished, this, [reply, cap, done = std::move(done)] {
        reply->deleteLater();
        Outcome outcome;
        if (reply->property(timedOutProperty).toBool()) {
            outcome.transportError = LLMServiceError::networkError(QNetworkReply::TimeoutError,
                                                                   QStringLiteral("The request timed out."));
            done(outcome);
            return;
        }
        QByteArray data = reply->property(tooLargeProperty).toBool() ? QByteArray() : reply->read(cap + 1);
        if (reply->property(tooLargeProperty).toBool() || data.size() > cap) {
            outcome.transportError = LLMServiceError::networkError(
                QNetworkReply::UnknownContentError,
                QStringLiteral("The response is larger than %1 bytes.").arg(cap));
            done(outcome);
            return;
        }
        const QNetworkReply::NetworkError error = reply->error();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (isTransportFailure(error) || (error != QNetworkReply::NoError && !status.isValid())) {
            outcome.transportError = LLMServiceError::networkError(error, reply->errorString());
            done(outcome);
            return;
        }
        if (status.isValid())
            outcome.status = status.toInt();
        outcome.body = std::move(data);
        done(outcome);
    });
}

LLMResult LLMHttpExchange::fail(const QString &consoleLine, const LLMServiceError &error) const
{
    printLLMConsoleLine(consoleLine);
    return LLMResult::failed(error);
}

std::optional<QString> LLMHttpExchange::serverMessage(const QByteArray &body) const
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue error = document.object().value(QLatin1String("error"));
    switch (m_errorBodyShape) {
    case ErrorBodyShape::errorObjectWithMessage: {
        const QJsonValue message = error.toObject().value(QLatin1String("message"));
        if (error.isObject() && message.isString())
            return message.toString();
        return std::nullopt;
    }
    case ErrorBodyShape::errorString:
        if (error.isString())
            return error.toString();
        return std::nullopt;
    }
    return std::nullopt;
}

LLMResult LLMHttpExchange::judgeCompletion(const Outcome &outcome, const ReplyReader &readReply,
                                           ReplyUse use, const QString &secret) const
{
    if (outcome.transportError) {
        const LLMServiceError error = LLMServiceError::networkError(
            outcome.transportError->networkCode(), withoutSecret(outcome.transportError->message(), secret));
        return fail(QStringLiteral("Error: %1 chat failed: %2").arg(m_provider, error.message()), error);
    }

    if (outcome.status && (*outcome.status < 200 || *outcome.status > 299)) {
        if (const std::optional<QString> message = serverMessage(outcome.body)) {
            const QString shown = withoutSecret(*message, secret);
            return fail(QStringLiteral("Error: %1 API error: %2").arg(m_provider, shown),
                        LLMServiceError::apiError(shown));
        }
        const QString status = QString::number(*outcome.status);
        return fail(QStringLiteral("Error: HTTP error ") + status,
                    LLMServiceError::apiError(QStringLiteral("HTTP ") + status));
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(outcome.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return fail(QStringLiteral("Error: %1 chat failed: %2").arg(m_provider, parseError.errorString()),
                    LLMServiceError::unknown(parseError.errorString()));
    }
    const std::optional<QString> reply = document.isObject() ? readReply(document.object()) : std::nullopt;
    if (!reply) {
        return fail(QStringLiteral("Error: Invalid response format from ") + m_provider,
                    LLMServiceError::invalidResponse(m_provider));
    }

    const QString text = use == ReplyUse::promptRun ? PromptFraming::promptReplyText(*reply) : *reply;
    if (text.isEmpty()) {
        return fail(QStringLiteral("Error: Received empty response from ") + m_provider,
                    LLMServiceError::apiError(QStringLiteral("Empty response received")));
    }
    printLLMConsoleLine(m_provider + QStringLiteral(" chat completed successfully"));
    return LLMResult::succeeded(text);
}

QStringList LLMHttpExchange::judgeModelList(const Outcome &outcome, const QString &listMember,
                                            const QString &idMember) const
{
    if (outcome.transportError) {
        printLLMConsoleLine(QStringLiteral("Error fetching %1 models: %2")
                                .arg(m_provider, outcome.transportError->message()));
        return {};
    }
    if (outcome.status != 200) {
        printLLMConsoleLine(QStringLiteral("Failed to fetch %1 models: Invalid response").arg(m_provider));
        return {};
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(outcome.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        printLLMConsoleLine(QStringLiteral("Error fetching %1 models: %2").arg(m_provider, parseError.errorString()));
        return {};
    }
    const QJsonValue list = document.object().value(listMember);
    bool wellFormed = document.isObject() && list.isArray();
    const QJsonArray entries = list.toArray();
    for (const QJsonValue &entry : entries)
        wellFormed = wellFormed && entry.isObject();
    if (!wellFormed) {
        printLLMConsoleLine(QStringLiteral("Failed to parse %1 models response").arg(m_provider));
        return {};
    }

    QStringList ids;
    for (const QJsonValue &entry : entries) {
        const QJsonValue id = entry.toObject().value(idMember);
        if (id.isString())
            ids.append(id.toString());
    }
    printLLMConsoleLine(QStringLiteral("Fetched %1 %2 models: %3").arg(ids.size()).arg(m_provider, quotedList(ids)));
    return ids;
}
