#include "ai/LLMConsole.h"

#include "model/ConsoleLine.h"

void printLLMConsoleLine(const QString &line)
{
    printConsoleLine(line);
}

QFuture<LLMResult> readyFailure(const char *consoleLine, const LLMServiceError &error)
{
    printLLMConsoleLine(QString::fromUtf8(consoleLine));
    return LLMResult::ready(LLMResult::failed(error));
}
