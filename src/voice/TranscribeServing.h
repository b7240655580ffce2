#pragma once

#include "voice/TranscriptionResult.h"

#include <QFuture>
#include <QUrl>

// The one door between voice input and the speech engines: a recorded file in,
// a result out. It never fails; failures travel inside the result.
class TranscribeServing
{
public:
    virtual ~TranscribeServing() = default;

    virtual QFuture<TranscriptionResult> transcribe(const QUrl &fileURL) = 0;
};
