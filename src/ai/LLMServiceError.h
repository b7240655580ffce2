#pragma once

#include <QNetworkReply>
#include <QString>

// The failure of an AI provider client. Every client names it ServiceError; the
// cases and their user-facing texts are kept here together. `provider` is the
// display name that the provider-specific texts carry ("OpenAI", "Gemini",
// "LM Studio", "Ollama"); the on-device client never raises those cases.
class LLMServiceError
{
public:
    enum class Case {
        apiError,
        networkError,
        unknown,
        unsupportedOS,
        emptyPrompt,
        emptyContent,
        missingAPIKey,
        missingModel,
        invalidEndpoint,
        invalidResponse,
        invalidAPIKey,
    };

    static LLMServiceError apiError(const QString &message);
    // A transport failure: the network code and the platform's text for it.
    static LLMServiceError networkError(QNetworkReply::NetworkError code, const QString &errorDescription);
    static LLMServiceError unknown(const QString &message);
    static LLMServiceError unsupportedOS();
    static LLMServiceError emptyPrompt();
    static LLMServiceError emptyContent();
    static LLMServiceError missingAPIKey(const QString &provider);
    static LLMServiceError missingModel(const QString &provider);
    static LLMServiceError invalidEndpoint();
    static LLMServiceError invalidResponse(const QString &provider);
    // The key holds a line break or another control character, which must never
    // reach a request header.
    static LLMServiceError invalidAPIKey(const QString &provider);

    Case errorCase() const { return m_case; }
    // The text payload: the message of apiError and unknown, the platform's
    // description of a networkError; empty for the other cases.
    QString message() const { return m_message; }
    QString provider() const { return m_provider; }
    QNetworkReply::NetworkError networkCode() const { return m_networkCode; }

    // The text a caller shows for this error.
    QString description() const;

    friend bool operator==(const LLMServiceError &, const LLMServiceError &) = default;

private:
    LLMServiceError(Case errorCase, QString message = {}, QString provider = {})
        : m_case(errorCase)
        , m_message(std::move(message))
        , m_provider(std::move(provider))
    {
    }

    Case m_case;
    QString m_message;
    QString m_provider;
    QNetworkReply::NetworkError m_networkCode = QNetworkReply::NoError;
};
