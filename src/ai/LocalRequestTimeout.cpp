#include "ai/LocalRequestTimeout.h"

#include <QtGlobal>

std::chrono::milliseconds localRequestTimeout(std::chrono::milliseconds configured)
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue(localRequestTimeoutVariable, &ok);
    if (!ok || seconds <= 0)
        return configured;
    return std::chrono::seconds(seconds);
}
