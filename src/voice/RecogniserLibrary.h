#pragma once

#include <QString>

// What the linked speech-recognition library reports about itself.
namespace RecogniserLibrary {
QString whisperVersion();
QString parakeetVersion();
QString systemInfo();
} // namespace RecogniserLibrary
