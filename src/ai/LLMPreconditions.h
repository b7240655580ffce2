#pragma once

#include "ai/LLMResult.h"
#include "model/AIPrompt.h"

#include <QFuture>
#include <QString>

#include <optional>

// What every provider client tests before it sends anything, in one order, so
// that no provider lets through a request another one refuses. An absent
// argument is one the provider does not take (the local servers take no key,
// the on-device model takes neither key, model nor address).
struct LLMPreconditions {
    // The display name the provider-specific texts carry.
    QString provider;
    // Already trimmed: the key goes into a header as it stands here.
    std::optional<QString> apiKey;
    std::optional<QString> model;
    std::optional<QString> address;
    const char *invalidAddressLine = "Error: Invalid endpoint path";

    // The failed result of the first argument that does not hold, after its
    // console line; nullopt when the request may go.
    std::optional<QFuture<LLMResult>> refusePromptRun(const AIPrompt &prompt, const QString &content) const;
    // A chat's prompt is the user's content, so an empty one is emptyContent.
    std::optional<QFuture<LLMResult>> refuseChat(const QString &prompt) const;

private:
    std::optional<QFuture<LLMResult>> refuseProviderArguments() const;
};
