#include "AudioFixtures.h"

#include "voice/WavFile.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

bool AudioFixtures::silence(const QString &path, double seconds)
{
    const std::vector<int16_t> samples(size_t(seconds * WavFile::speechSampleRate), 0);
    return WavFile::write(path, samples).has_value();
}

bool AudioFixtures::tone(const QString &path, double seconds, double hertz)
{
    std::vector<int16_t> samples(size_t(seconds * WavFile::speechSampleRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(8000.0 * std::sin(2.0 * M_PI * hertz * double(i) / WavFile::speechSampleRate));
    return WavFile::write(path, samples).has_value();
}

bool AudioFixtures::speechAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty();
}

bool AudioFixtures::speech(const QString &path, const QString &text)
{
    if (!speechAvailable())
        return false;
    QTemporaryDir scratch;
    const QString spoken = scratch.filePath(QStringLiteral("spoken.wav"));
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), spoken, text});
    if (!espeak.waitForFinished(30000) || espeak.exitCode() != 0)
        return false;

    // espeak-ng speaks at its own rate (22050 Hz); bring it to 16 kHz.
    const auto audio = WavFile::read(spoken);
    if (!audio || audio->channels != 1)
        return false;
    const double step = double(audio->sampleRate) / WavFile::speechSampleRate;
    std::vector<int16_t> resampled(size_t(double(audio->samples.size()) / step));
    for (size_t i = 0; i < resampled.size(); ++i) {
        const double at = double(i) * step;
        const size_t left = size_t(at);
        const size_t right = qMin(left + 1, audio->samples.size() - 1);
        const double weight = at - double(left);
        resampled[i] = int16_t(audio->samples[left] * (1.0 - weight) + audio->samples[right] * weight);
    }
    return WavFile::write(path, resampled).has_value();
}
