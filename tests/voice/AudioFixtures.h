#pragma once

#include <QString>

// WAV recordings for the tests: 16 kHz mono 16-bit, written with our own writer.
class AudioFixtures
{
public:
    static bool silence(const QString &path, double seconds);
    static bool tone(const QString &path, double seconds, double hertz = 440.0);
    // Spoken by espeak-ng when it is installed; false otherwise.
    static bool speech(const QString &path, const QString &text);
    static bool speechAvailable();
};
