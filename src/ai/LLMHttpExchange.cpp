#include "ai/LLMHttpExchange.h"

#include "ai/LLMConsole.h"
#include "ai/PromptFraming.h"
#include "model/Later.h"
#include "model/StringExtensions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QPromise>
#include <QTimer>

#include <memory>

namespace {

const char *const timedOutProperty = "quillovaneTimedOut";
// Qt keeps no more than this of a reply unread: the transfer waits for the body
// to be read, so a server cannot push the process past the cap plus this much.
constexpr qint64 replyReadBufferBytes = 256 * 1024;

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

// Whether the bytes are exactly one JSON value of any kind (QJsonDocument takes
// only objects and arrays at the top).
bool isSingleJsonValue(const QByteArray &body)
{
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + body + ']');
    return wrapped.isArray() && wrapped.array().size() == 1;
}

} // namespace

LLMHttpExchange::LLMHttpExchange(QString provider, ErrorBodyShape errorBodyShape, QObject *parent)
    : QObject(parent)
    , m_provider(std::move(provider))
    , m_errorBodyShape(errorBodyShape)
{
}

bool LLMHttpExchange::hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

QString LLMHttpExchange::displayableServerText(const QString &text)
{
    QString out;
    out.reserve(std::min(text.size(), maxServerMessageLength));
    for (const QChar c : text) {
        if (out.size() >= maxServerMessageLength)
            break;
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            out.append(QLatin1Char(' '));
        else if (c.category() != QChar::Other_Control && !isBidiControl(c.unicode()))
            out.append(c);
    }
    // A cut must not leave half of a surrogate pair behind.
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    return out;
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
                                                   std::chrono::milliseconds timeout, ReplyReader readReply,
                                                   ReplyUse use, const QString &secret)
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

QFuture<LLMHttpExchange::ModelList> LLMHttpExchange::fetchModelList(const QString &addressText,
                                                                    std::chrono::milliseconds timeout,
                                                                    const QString &listMember, const QString &idMember)
{
    auto promise = std::make_shared<QPromise<ModelList>>();
    promise->start();
    if (!isValidAddress(addressText)) {
        printLLMConsoleLine(QStringLiteral("Invalid %1 server URL: %2").arg(m_provider, addressText));
        promise->addResult(ModelList(std::unexpect, LLMServiceError::invalidEndpoint()));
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
    reply->setReadBufferSize(replyReadBufferBytes);
    // Qt 6.4 hands the limit to its HTTP thread only once the request has started
    // there, and a request with a body (POST) starts a turn of the event loop after
    // post() returns: the limit set above never reaches it, and the HTTP thread
    // takes in the whole body as fast as the server sends. Set again once the
    // request has started, the limit holds the transfer back.
    Later::call(reply, [reply] { reply->setReadBufferSize(replyReadBufferBytes); });
    const qint64 cap = m_maxReplyBytes;

    // The body is taken as it arrives and counted, whatever the status: at the cap
    // the outcome is settled and the reply dropped, which ends its transfer
    // without failing it a second time.
    struct Transfer {
        QByteArray body;
        bool settled = false;
        std::function<void(const Outcome &)> done;
    };
    auto transfer = std::make_shared<Transfer>();
    transfer->done = std::move(done);

    auto tooLarge = [reply, cap, transfer] {
        if (transfer->settled)
            return;
        transfer->settled = true;
        transfer->body = QByteArray();
        Outcome outcome;
        outcome.transportError = LLMServiceError::networkError(
            QNetworkReply::UnknownContentError, QStringLiteral("The response is larger than %1 bytes.").arg(cap));
        // Deleting a running reply ends its transfer; its signals no longer count.
        reply->deleteLater();
        transfer->done(outcome);
    };

    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply] {
        reply->setProperty(timedOutProperty, true);
        reply->abort();
    });
    deadline->start(timeout);

    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cap, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap)
            tooLarge();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, cap, transfer, tooLarge] {
        if (transfer->settled)
            return;
        transfer->body.append(reply->read(cap + 1 - transfer->body.size()));
        if (transfer->body.size() > cap)
            tooLarge();
    });

    connect(reply, &QNetworkReply::finished, this, [reply, cap, transfer, tooLarge] {
        if (transfer->settled)
            return;
        reply->deleteLater();
        Outcome outcome;
        if (reply->property(timedOutProperty).toBool()) {
            transfer->settled = true;
            outcome.transportError = LLMServiceError::networkError(QNetworkReply::TimeoutError,
                                                                   QStringLiteral("The request timed out."));
            transfer->done(outcome);
            return;
        }
        transfer->body.append(reply->read(cap + 1 - transfer->body.size()));
        if (transfer->body.size() > cap) {
            tooLarge();
            return;
        }
        transfer->settled = true;
        const QNetworkReply::NetworkError error = reply->error();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (isTransportFailure(error) || (error != QNetworkReply::NoError && !status.isValid())) {
            outcome.transportError = LLMServiceError::networkError(error, reply->errorString());
            transfer->done(outcome);
            return;
        }
        if (status.isValid())
            outcome.status = status.toInt();
        outcome.body = std::move(transfer->body);
        transfer->done(outcome);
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

LLMResult LLMHttpExchange::judgeCompletion(const Outcome &outcome, const ReplyReader &readReply, ReplyUse use,
                                           const QString &secret) const
{
    if (outcome.transportError) {
        const LLMServiceError error = LLMServiceError::networkError(
            outcome.transportError->networkCode(), withoutSecret(outcome.transportError->message(), secret));
        return fail(QStringLiteral("Error: %1 chat failed: %2").arg(m_provider, error.message()), error);
    }

    if (outcome.status && (*outcome.status < 200 || *outcome.status > 299)) {
        if (const std::optional<QString> message = serverMessage(outcome.body)) {
            const QString shown = displayableServerText(withoutSecret(*message, secret));
            return fail(QStringLiteral("Error: %1 API error: %2").arg(m_provider, shown),
                        LLMServiceError::apiError(shown));
        }
        const QString status = QString::number(*outcome.status);
        return fail(QStringLiteral("Error: HTTP error ") + status,
                    LLMServiceError::apiError(QStringLiteral("HTTP ") + status));
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(outcome.body, &parseError);
    // JSON of another shape (null, a number, a string) is a reply we cannot use,
    // not a text we failed to parse.
    if (parseError.error != QJsonParseError::NoError && !isSingleJsonValue(outcome.body)) {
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

LLMHttpExchange::ModelList LLMHttpExchange::judgeModelList(const Outcome &outcome, const QString &listMember,
                                                           const QString &idMember) const
{
    const auto invalid = std::unexpected(LLMServiceError::invalidResponse(m_provider));
    if (outcome.transportError) {
        printLLMConsoleLine(
            QStringLiteral("Error fetching %1 models: %2").arg(m_provider, outcome.transportError->message()));
        return std::unexpected(*outcome.transportError);
    }
    if (outcome.status != 200) {
        printLLMConsoleLine(QStringLiteral("Failed to fetch %1 models: Invalid response").arg(m_provider));
        return invalid;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(outcome.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        printLLMConsoleLine(QStringLiteral("Error fetching %1 models: %2").arg(m_provider, parseError.errorString()));
        return invalid;
    }
    const QJsonValue list = document.object().value(listMember);
    bool wellFormed = document.isObject() && list.isArray();
    const QJsonArray entries = list.toArray();
    for (const QJsonValue &entry : entries)
        wellFormed = wellFormed && entry.isObject();
    if (!wellFormed) {
        printLLMConsoleLine(QStringLiteral("Failed to parse %1 models response").arg(m_provider));
        return invalid;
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
