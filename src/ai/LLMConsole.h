#pragma once

#include "ai/LLMResult.h"

#include <QString>

// Writes one line to standard output, flushed at once, so that the in-app log
// sees it in order. Callers never pass an API key.
void printLLMConsoleLine(const QString &line);

// A failure found before any request is sent: its console line, then the result.
QFuture<LLMResult> readyFailure(const char *consoleLine, const LLMServiceError &error);
