#pragma once

#include <QString>

// Writes one line to standard output, flushed at once, so that the in-app log
// sees it in order. Callers never pass an API key.
void printLLMConsoleLine(const QString &line);
