#pragma once

#include "voice/TranscriptionResult.h"

#include <QFuture>
#include <QUrl>

#include <functional>
#include <optional>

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

    // What the caller's recording needs around the recogniser, all of it in
    // the transcription's one task: a recording is waited for, measured,
    // transcribed and deleted without coming back to the caller's thread in
    // between.
    struct Steps {
        // First: an answer given here stands for the engine's, which then
        // never reads the file (a recording too short to transcribe, one that
        // cannot be read).
        std::function<std::optional<TranscriptionResult>()> before;
        TextPass pass;
        // Last, whatever the answer.
        std::function<void()> after;

        // The answer of `before`, with `after` run when there is one.
        std::optional<TranscriptionResult> answerFirst() const
        {
            std::optional<TranscriptionResult> early = before ? before() : std::nullopt;
            if (early && after)
                after();
            return early;
        }
        // The engine's result as the caller gets it, once `after` has run.
        TranscriptionResult finish(TranscriptionResult result) const
        {
            if (result.success && pass)
                result.text = pass(result.text);
            if (after)
                after();
            return result;
        }
    };

    virtual QFuture<TranscriptionResult> transcribe(const QUrl &fileURL, Steps steps = {}) = 0;
};
