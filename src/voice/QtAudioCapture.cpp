#include "voice/QtAudioCapture.h"

#include "voice/WavFile.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoreApplication>
#include <QFile>
#include <QMediaDevices>
#include <QMutex>
#include <QPromise>
#include <QThread>

#include <atomic>
#include <cmath>
#include <limits>

// What the GUI thread reads of a recording while the audio thread writes it.
struct QtAudioCapture::Levels {
    QMutex mutex;
    double sumSquares = 0;
    qint64 count = 0;
    std::atomic<qint64> bytes = 0;
    std::atomic<bool> failed = false;
};

namespace {

// The one thread every audio source lives on, for the life of the process. The
// sound server's connection is made on it too, and stays with it.
struct AudioThread {
    QThread thread;
    QObject context; // what work for the thread is posted to

    AudioThread()
    {
        thread.setObjectName(QStringLiteral("audio input"));
        context.moveToThread(&thread);
        thread.start();
    }
};

AudioThread &audioThread()
{
    static AudioThread *const made = [] {
        auto *started = new AudioThread;
        qAddPostRoutine([] {
            // Behind the work already posted: a recording stopped as the
            // application ended is closed before its thread is, or its stream
            // would stay open on the sound server's connection, which Qt
            // Multimedia tears down at exit from under it.
            AudioThread &audio = audioThread();
            QMetaObject::invokeMethod(
                &audio.context, [&audio] { audio.thread.quit(); }, Qt::QueuedConnection);
            audio.thread.wait();
        });
        return started;
    }();
    return *made;
}

QAudioFormat speechFormat()
{
    QAudioFormat format;
    format.setSampleRate(WavFile::speechSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Takes the recorded samples on the audio thread: appends them to the file and
// keeps the sums the level meter reads.
class Sink : public QIODevice
{
public:
    Sink(const QString &path, std::shared_ptr<QtAudioCapture::Levels> levels)
        : m_file(path)
        , m_levels(std::move(levels))
    {
    }

    bool openFile()
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        m_file.write(WavFile::header(0));
        return open(QIODevice::WriteOnly);
    }

    QString fileError() const { return m_file.errorString(); }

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

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 length) override
    {
        if (m_file.write(data, length) != length)
            return -1;
        // A chunk may end inside a sample; the odd byte waits for the next one.
        QByteArray bytes = m_carry + QByteArray::fromRawData(data, length);
        const qsizetype whole = bytes.size() - bytes.size() % 2;
        double sum = 0;
        for (qsizetype i = 0; i < whole; i += 2) {
            const auto sample = qint16(quint8(bytes[i]) | (quint16(quint8(bytes[i + 1])) << 8));
            sum += double(sample) * sample;
        }
        m_carry = bytes.mid(whole);
        m_bytes += length;
        {
            QMutexLocker locker(&m_levels->mutex);
            m_levels->sumSquares += sum;
            m_levels->count += whole / 2;
        }
        m_levels->bytes = m_bytes;
        return length;
    }

private:
    QFile m_file;
    std::shared_ptr<QtAudioCapture::Levels> m_levels;
    QByteArray m_carry;
    qint64 m_bytes = 0;
};

} // namespace

// One recording's audio source and file, on the audio thread from its opening
// to its deletion.
class QtAudioCapture::Stream
{
public:
    Stream(const QString &path, std::shared_ptr<Levels> levels)
        : m_path(path)
        , m_levels(std::move(levels))
    {
    }

    // The reason it could not open, or nothing.
    std::optional<QString> open()
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return QStringLiteral("No audio input device is available.");
        auto sink = std::make_unique<Sink>(m_path, m_levels);
        if (!sink->openFile())
            return sink->fileError();
        auto source = std::make_unique<QAudioSource>(device, speechFormat());
        source->start(sink.get());
        if (source->error() != QAudio::NoError || source->state() == QAudio::StoppedState) {
            const QAudio::Error error = source->error();
            source->stop();
            sink->finish();
            QFile::remove(m_path);
            return error == QAudio::OpenError ? QStringLiteral("The audio input could not be opened.")
                                              : QStringLiteral("The sound server refused the recording.");
        }
        m_sink = std::move(sink);
        m_source = std::move(source);
        return std::nullopt;
    }

    void close()
    {
        if (m_source)
            m_source->stop();
        if (m_sink)
            m_sink->finish();
        m_source.reset();
        m_sink.reset();
    }

private:
    QString m_path;
    std::shared_ptr<Levels> m_levels;
    std::unique_ptr<Sink> m_sink;
    std::unique_ptr<QAudioSource> m_source;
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
    if (m_stream)
        return std::unexpected(QStringLiteral("A recording is already running."));
    m_levels = std::make_shared<Levels>();
    m_stream = new Stream(path, m_levels);
    m_recording = true;
    Stream *stream = m_stream;
    QPointer<QtAudioCapture> self(this);
    QMetaObject::invokeMethod(
        &audioThread().context,
        [stream, self] {
            const std::optional<QString> failure = stream->open();
            if (!failure)
                return;
            // Told back on the thread that started the recording, if it still cares.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, reason = *failure] {
                    if (self)
                        self->streamFailed(reason);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return {};
}

void QtAudioCapture::streamFailed(const QString &reason)
{
    if (!m_recording)
        return;
    m_levels->failed = true;
    // The taker may end this capture from inside the call.
    if (const auto notify = onStartFailed)
        notify(reason);
}

QFuture<void> QtAudioCapture::stop()
{
    if (!m_stream)
        return QtFuture::makeReadyFuture();
    m_recording = false;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    Stream *stream = m_stream;
    m_stream = nullptr;
    // Posted after the opening: the same thread takes them in order.
    QMetaObject::invokeMethod(
        &audioThread().context,
        [stream, done] {
            stream->close();
            delete stream;
            done->finish();
        },
        Qt::QueuedConnection);
    return done->future();
}

bool QtAudioCapture::isRecording() const
{
    return m_recording && !m_levels->failed;
}

float QtAudioCapture::averagePower()
{
    if (!m_levels)
        return -std::numeric_limits<float>::infinity();
    double sum = 0;
    double count = 0;
    {
        QMutexLocker locker(&m_levels->mutex);
        sum = m_levels->sumSquares;
        count = double(m_levels->count);
        m_levels->sumSquares = 0;
        m_levels->count = 0;
    }
    if (count <= 0 || sum <= 0)
        return -std::numeric_limits<float>::infinity();
    const double rms = std::sqrt(sum / count) / 32768.0;
    return float(20.0 * std::log10(rms));
}

qint64 QtAudioCapture::recordedBytes() const
{
    return m_levels ? m_levels->bytes.load() : 0;
}

QFuture<void> QtAudioCapture::warmUp()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    QMetaObject::invokeMethod(
        &audioThread().context,
        [done] {
            // Looking up the default input makes the sound server's connection,
            // the slow part of a process's first recording.
            (void)QMediaDevices::defaultAudioInput();
            done->finish();
        },
        Qt::QueuedConnection);
    return future;
}
