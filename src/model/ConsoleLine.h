#pragma once

#include <QString>

// Writes one line to standard output as UTF-8 and flushes it at once, so that
// the in-app log sees the lines in order and complete. The one writer of the
// console lines the application prints; callers never pass a secret.
void printConsoleLine(const QString &line);
