#include "voice/RecogniserLibrary.h"

#include <parakeet.h>
#include <whisper.h>

namespace RecogniserLibrary {

QString whisperVersion()
{
    return QString::fromUtf8(whisper_version());
}

QString parakeetVersion()
{
    return QString::fromUtf8(parakeet_version());
}

QString systemInfo()
{
    return QString::fromUtf8(whisper_print_system_info());
}

} // namespace RecogniserLibrary
