#include "voice/QtAudioCapture.h"

#include "voice/WavFile.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QFile>
#include <QMediaDevices>

#include <cmath>
#include <limits>

// Takes the recorded samples: appends them to the file and keeps the sums the
// level meter reads. Lives on the GUI thread with the audio source.
class QtAudioCapture::Sink : public QIODevice
{
public:
    explicit Sink(const QString &path) : m_file(path) {}

    bool openFile()
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        m_file.write(WavFile::header(0));
        return open(QIODevice::WriteOnly);
    }

    QString fileError() const { return m_file.errorString(); }
    qint64 bytes() const { return m_bytes; }

    void finish()
    {
        close();
        if (!m_file.isOpen())
            return;
        // Whole frames only, and the header patched to the bytes written.
        if (m_bytes % 2)
            m_file.resize(m_file.size() - 1), --m_bytes;
        m_file.seek(0);
        m_file.write(WavFile::header(quint32(m_bytes)));
        m_file.close();
    }

    float takePower()
    {
        const double count = m_count;
        const double sum = m_sumSquares;
        m_count = 0;
        m_sumSquares = 0;
        if (count <= 0 || sum <= 0)
            return -std::numeric_limits<float>::infinity();
        const double rms = std::sqrt(sum / count) / 32768.0;
        return float(20.0 * std::log10(rms));
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 length) override
    {
        if (m_file.write(data, length) != length)
            return -1;
        // A chunk may end inside a sample; the odd byte waits for the next one.
        QByteArray bytes = m_carry + QByteArray::fromRawData(data, length);
        const qsizetype whole = bytes.size() - bytes.size() % 2;
        for (qsizetype i = 0; i < whole; i += 2) {
            const auto sample = qint16(quint8(bytes[i]) | (quint16(quint8(bytes[i + 1])) << 8));
            m_sumSquares += double(sample) * sample;
        }
        m_count += whole / 2;
        m_carry = bytes.mid(whole);
        m_bytes += length;
        return length;
    }

private:
    QFile m_file;
    QByteArray m_carry;
    qint64 m_bytes = 0;
    double m_sumSquares = 0;
    qint64 m_count = 0;
};

QtAudioCapture::QtAudioCapture(QObject *parent)
    : QObject(parent)
{
}

QtAudioCapture::~QtAudioCapture()
{
    stop();
}

std::expected<void, QString> QtAudioCapture::start(const QString &path)
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return std::unexpected(QStringLiteral("No audio input device is available."));

    QAudioFormat format;
    format.setSampleRate(WavFile::speechSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);

    auto sink = std::make_unique<Sink>(path);
    if (!sink->openFile())
        return std::unexpected(sink->fileError());
    auto source = std::make_unique<QAudioSource>(device, format);
    source->start(sink.get());
    if (source->error() != QAudio::NoError || source->state() == QAudio::StoppedState) {
        const QAudio::Error error = source->error();
        source->stop();
        sink->finish();
        QFile::remove(path);
        return std::unexpected(error == QAudio::OpenError
                                   ? QStringLiteral("The audio input could not be opened.")
                                   : QStringLiteral("The sound server refused the recording."));
    }
    m_sink = std::move(sink);
    m_source = std::move(source);
    m_recording = true;
    return {};
}

void QtAudioCapture::stop()
{
    if (!m_recording)
        return;
    m_recording = false;
    m_source->stop();
    m_sink->finish();
    m_source.reset();
    m_sink.reset();
}

bool QtAudioCapture::isRecording() const
{
    return m_recording && m_source && m_source->state() != QAudio::StoppedState;
}

float QtAudioCapture::averagePower()
{
    return m_sink ? m_sink->takePower() : -std::numeric_limits<float>::infinity();
}

qint64 QtAudioCapture::recordedBytes() const
{
    return m_sink ? m_sink->bytes() : 0;
}
