#include "AudioFixtures.h"
#include "FakeVoiceParts.h"

#include "voice/RecordingTranscribeViewModel.h"
#include "voice/WavFile.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
double rmsDecibels(const std::vector<int16_t> &samples)
{
    double sum = 0;
    for (const int16_t s : samples)
        sum += double(s) * s;
    return samples.empty() ? -INFINITY : 20.0 * std::log10(std::sqrt(sum / double(samples.size())) / 32768.0);
}
} // namespace

// Records through the real audio path: a PulseAudio server of the test's own
// whose default source is a pipe, fed with spoken words at their real pace.
class TestQtAudioCapture : public QObject
{
    Q_OBJECT

    QTemporaryDir m_runtime;
    QString m_fifo;
    QString m_skipReason;

    bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            m_skipReason = program + QStringLiteral(" failed: ")
                + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
            return false;
        }
        if (output)
            *output = QString::fromLocal8Bit(process.readAllStandardOutput());
        return true;
    }

    bool startSoundServer()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
            m_skipReason = QStringLiteral("pulseaudio and pactl are not installed");
            return false;
        }
        if (!AudioFixtures::speechAvailable()) {
            m_skipReason = QStringLiteral("espeak-ng is not installed");
            return false;
        }
        // Everything of the server lives in this test's own folders.
        qputenv("XDG_RUNTIME_DIR", m_runtime.filePath(QStringLiteral("run")).toUtf8());
        qputenv("HOME", m_runtime.filePath(QStringLiteral("home")).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_runtime.filePath(QStringLiteral("home/.config")).toUtf8());
        qputenv("PULSE_SERVER",
                (QStringLiteral("unix:") + m_runtime.filePath(QStringLiteral("run/pulse/native"))).toUtf8());
        QDir().mkpath(m_runtime.filePath(QStringLiteral("run")));
        QDir().mkpath(m_runtime.filePath(QStringLiteral("home")));
        QFile::setPermissions(m_runtime.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!run(QStringLiteral("pulseaudio"),
                 {QStringLiteral("-n"), QStringLiteral("--daemonize=yes"), QStringLiteral("--exit-idle-time=-1"),
                  QStringLiteral("--disable-shm=yes"), QStringLiteral("--load=module-native-protocol-unix")}))
            return false;
        m_fifo = m_runtime.filePath(QStringLiteral("speech.fifo"));
        return run(QStringLiteral("pactl"),
                   {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                    QStringLiteral("source_name=speechpipe"), QStringLiteral("file=") + m_fifo,
                    QStringLiteral("format=s16le"), QStringLiteral("rate=16000"), QStringLiteral("channels=1")})
            && run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("speechpipe")});
    }

    // Writes the samples into the pipe in 50 ms pieces at their real pace.
    static bool play(const QString &fifo, std::vector<int16_t> samples)
    {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        if (fd < 0)
            return false;
        const size_t piece = WavFile::speechSampleRate / 20;
        QElapsedTimer clock;
        clock.start();
        for (size_t at = 0; at < samples.size(); at += piece) {
            const size_t count = std::min(piece, samples.size() - at);
            const auto bytes = ssize_t(count * sizeof(int16_t));
            if (::write(fd, samples.data() + at, size_t(bytes)) != bytes) {
                ::close(fd);
                return false;
            }
            const qint64 due = qint64((at + count) * 1000 / WavFile::speechSampleRate);
            while (clock.elapsed() < due)
                QThread::msleep(5);
        }
        ::close(fd);
        return true;
    }

private slots:
    void initTestCase()
    {
        if (!startSoundServer())
            qWarning("%s", qPrintable(m_skipReason));
    }

    void cleanupTestCase()
    {
        if (m_skipReason.isEmpty())
            run(QStringLiteral("pactl"), {QStringLiteral("exit")});
    }

    void recordsWhatIsPlayed()
    {
        if (!m_skipReason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("the sound server cannot start here: ") + m_skipReason));
        const QString spoken = m_runtime.filePath(QStringLiteral("spoken.wav"));
        QVERIFY(AudioFixtures::speech(spoken, QStringLiteral("Please remember to buy milk and bread on the way home.")));
        const auto played = WavFile::read(spoken);
        QVERIFY(played);

        FakeTranscriber transcriber; // holds the file until the test has read it
        RecordingTranscribeViewModel recorder(transcriber, nullptr);
        double loudest = 0;
        connect(&recorder, &RecordingTranscribeViewModel::audioLevelChanged, this,
                [&] { loudest = std::max(loudest, recorder.audioLevel()); });

        recorder.toggleRecording();
        QVERIFY(
            QTest::qWaitFor([&] { return recorder.isRecording() || !recorder.statusText().isEmpty(); }, defaultWaitMs));
        QVERIFY2(recorder.isRecording(), qPrintable(recorder.statusText()));
        QFuture<bool> playing = QtConcurrent::run(&TestQtAudioCapture::play, m_fifo, played->samples);
        QVERIFY(QTest::qWaitFor([&] { return playing.isFinished(); }, 30000));
        QVERIFY(playing.result());
        QTest::qWait(300);
        recorder.toggleRecording();

        // Handed on once the audio thread has completed the file.
        QTRY_COMPARE(transcriber.requests.size(), 1);
        const auto recorded = WavFile::read(transcriber.requests.first().toLocalFile());
        QVERIFY(recorded);
        QCOMPARE(recorded->sampleRate, 16000);
        QCOMPARE(recorded->channels, 1);
        QVERIFY2(std::abs(recorded->duration() - played->duration()) < 0.8,
                 qPrintable(QStringLiteral("recorded %1 s of %2 s").arg(recorded->duration()).arg(played->duration())));
        const double playedLevel = rmsDecibels(played->samples);
        const double recordedLevel = rmsDecibels(recorded->samples);
        QVERIFY2(std::abs(recordedLevel - playedLevel) < 3.0,
                 qPrintable(QStringLiteral("recorded %1 dBFS of %2 dBFS").arg(recordedLevel).arg(playedLevel)));
        QVERIFY2(loudest > RecordingTranscribeViewModel::speakingThreshold, qPrintable(QString::number(loudest)));
        transcriber.answer(FakeTranscriber::text(QStringLiteral("heard")));
    }
};

QTEST_MAIN(TestQtAudioCapture)
#include "TestQtAudioCapture.moc"
