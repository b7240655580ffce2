#pragma once

#include "voice/TranscriptionResult.h"

#include <QFuture>
#include <QUrl>

#include <functional>

// The one door between voice input and the speech engines: a recorded file in,
// a result out. It never fails; failures travel inside the result.
class TranscribeServing
{
public:
    virtual ~TranscribeServing() = default;

    // Run over the text of a transcription that succeeded, in the same task on
    // the engine's thread, before the answer is given: a large dictionary's
    // replacements take longer than a frame, and a caller that waits for the
    // answer without an event loop (at quit) still gets it.
    using TextPass = std::function<QString(const QString &)>;

    virtual QFuture<TranscriptionResult> transcribe(const QUrl &fileURL, TextPass pass = {}) = 0;
};
