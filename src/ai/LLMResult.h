#pragma once

#include "ai/LLMServiceError.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <optional>

// The answer of every prompt run and chat: exactly one of text and error is
// present, and success is true exactly when the text is.
struct LLMResult {
    bool success = false;
    std::optional<QString> text;
    std::optional<LLMServiceError> error;

    static LLMResult succeeded(const QString &text) { return {true, text, std::nullopt}; }
    static LLMResult failed(const LLMServiceError &error) { return {false, std::nullopt, error}; }

    // A future that already holds the result, for answers known before any waiting.
    static QFuture<LLMResult> ready(const LLMResult &result)
    {
        QPromise<LLMResult> promise;
        promise.start();
        promise.addResult(result);
        promise.finish();
        return promise.future();
    }
};
