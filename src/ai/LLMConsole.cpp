#include "ai/LLMConsole.h"

#include <cstdio>

void printLLMConsoleLine(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QFuture<LLMResult> readyFailure(const char *consoleLine, const LLMServiceError &error)
{
    printLLMConsoleLine(QString::fromUtf8(consoleLine));
    return LLMResult::ready(LLMResult::failed(error));
}
