#pragma once

#include <QString>

// Writes tiny speech models in the real ggml file layouts of whisper.cpp's
// Whisper and Parakeet loaders, with random weights: the recognisers load and run
// them end to end in milliseconds, and what they hear is meaningless.
class TinyModelGenerator
{
public:
    static constexpr const char *spokenWord = "quill";

    enum class WhisperVoice {
        random, // hears whatever random weights make of the audio: mostly nothing
        oneWord, // hears spokenWord, over and over, in any audio
    };

    // A multilingual Whisper model (so language detection works).
    static bool writeWhisper(const QString &path, WhisperVoice voice, unsigned seed = 1);
    static bool writeParakeet(const QString &path, unsigned seed = 1);
};
