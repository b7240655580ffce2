#include "voice/WavFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <optional>

namespace {

constexpr quint16 formatPcm = 1;
constexpr quint16 formatExtensible = 0xFFFE;
constexpr quint32 sizeUnknown = 0xFFFFFFFF;

WavFile::Error fail(WavFile::Error::Kind kind, const QString &path)
{
    return {kind, QFileInfo(path).fileName()};
}

quint16 u16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}
quint32 u32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

} // namespace

QString WavFile::Error::description() const
{
    switch (kind) {
    case Kind::cannotOpen:
        return QStringLiteral("Could not open the audio file %1.").arg(fileName);
    case Kind::notWav:
        return QStringLiteral("The audio file %1 is not a WAV file.").arg(fileName);
    case Kind::unsupportedEncoding:
        return QStringLiteral("The audio file %1 is not 16-bit PCM audio.").arg(fileName);
    case Kind::unsupportedSampleRate:
        return QStringLiteral("The audio file %1 is not recorded at 16 kHz.").arg(fileName);
    case Kind::truncated:
        return QStringLiteral("The audio file %1 is incomplete.").arg(fileName);
    case Kind::cannotWrite:
        return QStringLiteral("Could not write the audio file %1.").arg(fileName);
    }
    return {};
}

namespace {

// Where a file's samples lie. `have` bytes of the file are at hand, of `total`;
// an answer that needs more than is at hand is none.
struct Layout {
    int sampleRate = 0;
    int channels = 0;
    qsizetype dataOffset = 0;
    qsizetype dataBytes = 0; // whole frames only
};

std::optional<std::expected<Layout, WavFile::Error>> layoutOf(const QByteArray &bytes, qsizetype total,
                                                              const QString &path)
{
    using Kind = WavFile::Error::Kind;
    const char *data = bytes.constData();
    const qsizetype have = bytes.size();
    const bool whole = have >= total;

    if (have < 12 || bytes.first(4) != "RIFF" || bytes.sliced(8, 4) != "WAVE")
        return std::unexpected(fail(Kind::notWav, path));

    Layout layout;
    bool haveFormat = false;
    qsizetype pos = 12;
    while (true) {
        if (pos + 8 > have) {
            if (!whole)
                return std::nullopt;
            return std::unexpected(fail(Kind::truncated, path));
        }
        const QByteArray id = bytes.sliced(pos, 4);
        const quint32 declared = u32(data + pos + 4);
        pos += 8;
        const qsizetype available = have - pos;

        if (id == "fmt ") {
            const qsizetype needed = declared >= 40 ? 40 : 16;
            if (available < needed && !whole)
                return std::nullopt;
            if (declared < 16 || available < 16)
                return std::unexpected(fail(declared < 16 ? Kind::notWav : Kind::truncated, path));
            quint16 format = u16(data + pos);
            layout.channels = u16(data + pos + 2);
            layout.sampleRate = int(u32(data + pos + 4));
            const quint16 bits = u16(data + pos + 14);
            // The extensible header names the real encoding in the first two bytes
            // of its sub-format identifier.
            if (format == formatExtensible) {
                if (declared < 40 || available < 40)
                    return std::unexpected(fail(Kind::unsupportedEncoding, path));
                format = u16(data + pos + 24);
            }
            if (format != formatPcm || bits != 16 || layout.channels == 0 || layout.sampleRate <= 0)
                return std::unexpected(fail(Kind::unsupportedEncoding, path));
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                return std::unexpected(fail(Kind::notWav, path));
            const qsizetype inFile = total - pos;
            qsizetype length = declared == sizeUnknown ? inFile : qMin<qsizetype>(declared, inFile);
            const qsizetype frameBytes = qsizetype(layout.channels) * 2;
            length -= length % frameBytes;
            layout.dataOffset = pos;
            layout.dataBytes = length;
            return layout;
        }
        // Chunks are padded to an even length.
        pos += qsizetype(declared) + (declared & 1);
    }
}

} // namespace

std::expected<WavFile::Audio, WavFile::Error> WavFile::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(fail(Error::Kind::cannotOpen, path));
    const QByteArray bytes = file.readAll();
    const std::expected<Layout, Error> layout = *layoutOf(bytes, bytes.size(), path);
    if (!layout)
        return std::unexpected(layout.error());
    Audio audio;
    audio.sampleRate = layout->sampleRate;
    audio.channels = layout->channels;
    audio.samples.resize(size_t(layout->dataBytes / 2));
    const char *samples = bytes.constData() + layout->dataOffset;
    for (qsizetype i = 0; i < layout->dataBytes / 2; ++i)
        audio.samples[size_t(i)] = qFromLittleEndian<qint16>(samples + 2 * i);
    return audio;
}

std::expected<double, WavFile::Error> WavFile::duration(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(fail(Error::Kind::cannotOpen, path));
    // A recording's header is 44 bytes; a file with long chunks before its
    // samples is read whole instead.
    const QByteArray head = file.read(64 * 1024);
    std::optional<std::expected<Layout, Error>> layout = layoutOf(head, file.size(), path);
    if (!layout) {
        const auto audio = read(path);
        if (!audio)
            return std::unexpected(audio.error());
        return audio->duration();
    }
    if (!*layout)
        return std::unexpected(layout->error());
    const qsizetype frames = (*layout)->dataBytes / (qsizetype((*layout)->channels) * 2);
    return double(frames) / (*layout)->sampleRate;
}

std::expected<std::vector<float>, WavFile::Error> WavFile::readSpeechSamples(const QString &path)
{
    auto audio = read(path);
    if (!audio)
        return std::unexpected(audio.error());
    if (audio->sampleRate != speechSampleRate)
        return std::unexpected(fail(Error::Kind::unsupportedSampleRate, path));

    const int channels = audio->channels;
    std::vector<float> mono(size_t(audio->frameCount()));
    for (size_t frame = 0; frame < mono.size(); ++frame) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += audio->samples[frame * size_t(channels) + size_t(c)];
        mono[frame] = sum / (32768.0f * float(channels));
    }
    return mono;
}

std::expected<void, WavFile::Error> WavFile::write(const QString &path, std::span<const int16_t> samples,
                                                   int sampleRate, int channels)
{
    const qsizetype dataBytes = qsizetype(samples.size()) * 2;
    if (channels <= 0 || sampleRate <= 0 || dataBytes > qsizetype(sizeUnknown) - 36)
        return std::unexpected(fail(Error::Kind::cannotWrite, path));

    QByteArray out = header(quint32(dataBytes), sampleRate, channels);
    out.resize(out.size() + dataBytes);
    char *p = out.data() + 44;
    for (const int16_t sample : samples) {
        qToLittleEndian<qint16>(sample, p);
        p += 2;
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
        return std::unexpected(fail(Error::Kind::cannotWrite, path));
    return {};
}

QByteArray WavFile::header(quint32 dataBytes, int sampleRate, int channels)
{
    QByteArray h(44, '\0');
    char *p = h.data();
    const quint16 blockAlign = quint16(channels * 2);
    memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(36 + dataBytes, p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(formatPcm, p + 20);
    qToLittleEndian<quint16>(quint16(channels), p + 22);
    qToLittleEndian<quint32>(quint32(sampleRate), p + 24);
    qToLittleEndian<quint32>(quint32(sampleRate) * blockAlign, p + 28);
    qToLittleEndian<quint16>(blockAlign, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, p + 40);
    return h;
}
