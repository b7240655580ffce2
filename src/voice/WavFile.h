#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

// Reads and writes 16-bit integer PCM WAV files, the format of our recordings.
// Other encodings are refused with a clear error rather than guessed at.
class WavFile
{
public:
    struct Audio {
        int sampleRate = 0;
        int channels = 0;
        std::vector<int16_t> samples; // interleaved frames

        qsizetype frameCount() const { return channels > 0 ? qsizetype(samples.size()) / channels : 0; }
        double duration() const { return sampleRate > 0 ? double(frameCount()) / sampleRate : 0.0; }
    };

    struct Error {
        enum class Kind {
            cannotOpen,
            notWav,
            unsupportedEncoding,
            unsupportedSampleRate,
            truncated,
            cannotWrite,
        };
        Kind kind;
        QString fileName;

        QString description() const;
        friend bool operator==(const Error &, const Error &) = default;
    };

    static constexpr int speechSampleRate = 16000;

    // A file cut short inside its sample data (a recording whose header was never
    // completed, a partial copy) yields the whole frames that are there; a file
    // cut short before its sample data is an error.
    static std::expected<Audio, Error> read(const QString &path);

    // The length in seconds, as read() would give it, from the header and the
    // file's size alone.
    static std::expected<double, Error> duration(const QString &path);

    // What the recognisers take: 16 kHz samples in [-1, 1], channels mixed down.
    static std::expected<std::vector<float>, Error> readSpeechSamples(const QString &path);

    // Written atomically: the file appears complete or not at all.
    static std::expected<void, Error> write(const QString &path, std::span<const int16_t> samples,
                                            int sampleRate = speechSampleRate, int channels = 1);

    // The 44-byte header for `dataBytes` bytes of samples, for writers that stream
    // the samples and patch the header when they stop.
    static QByteArray header(quint32 dataBytes, int sampleRate = speechSampleRate, int channels = 1);
};
