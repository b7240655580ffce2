#include "voice/WavFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using Kind = WavFile::Error::Kind;

class TestWavFile : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QString writeBytes(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("could not write a fixture");
        return path;
    }

    static QByteArray le16(quint16 v)
    {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    }

    static QByteArray le32(quint32 v)
    {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    }

    static QByteArray fmtChunk(quint16 format, quint16 channels, quint32 rate, quint16 bits)
    {
        const quint16 align = quint16(channels * bits / 8);
        return "fmt " + le32(16) + le16(format) + le16(channels) + le32(rate) + le32(rate * align) + le16(align)
            + le16(bits);
    }

    static QByteArray riff(const QByteArray &chunks)
    {
        return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
    }

    static QByteArray samples(std::initializer_list<qint16> values)
    {
        QByteArray out;
        for (const qint16 v : values)
            out += le16(quint16(v));
        return out;
    }

private slots:
    void roundTrips_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::newRow("mono 16 kHz") << 1 << 16000;
        QTest::newRow("stereo 44.1 kHz") << 2 << 44100;
    }

    void roundTrips()
    {
        QFETCH(int, channels);
        QFETCH(int, rate);
        const std::vector<int16_t> written = {0, 1, -1, 32767, -32768, 1234};
        const QString path = m_dir.filePath(QStringLiteral("round.wav"));
        QVERIFY(WavFile::write(path, written, rate, channels));

        const auto audio = WavFile::read(path);
        QVERIFY(audio);
        QCOMPARE(audio->channels, channels);
        QCOMPARE(audio->sampleRate, rate);
        QCOMPARE(audio->samples, written);
        QCOMPARE(audio->frameCount(), qsizetype(written.size()) / channels);
    }

    // The layout every WAV reader expects: RIFF size, PCM format 1, byte rate,
    // block alignment, and the data size.
    void writesTheStandardHeader()
    {
        const QByteArray header = WavFile::header(320, 16000, 1);
        QCOMPARE(header, riff(fmtChunk(1, 1, 16000, 16) + "data" + le32(320)).replace(4, 4, le32(36 + 320)));
        QCOMPARE(header.size(), 44);
    }

    void skipsOtherChunksAndTheirPadding()
    {
        // An odd-sized chunk is followed by one pad byte.
        const QByteArray bytes = riff("LIST" + le32(3) + "abc" + QByteArray(1, '\0') + fmtChunk(1, 1, 16000, 16)
                                      + "data" + le32(4) + samples({7, -7}));
        const auto audio = WavFile::read(writeBytes(QStringLiteral("chunks.wav"), bytes));
        QVERIFY(audio);
        QCOMPARE(audio->samples, (std::vector<int16_t>{7, -7}));
    }

    void acceptsTheExtensibleHeaderForPcm()
    {
        QByteArray fmt = fmtChunk(0xFFFE, 1, 16000, 16);
        fmt.replace(4, 4, le32(40));
        fmt += le16(22) + le16(16) + le32(4) + le16(1) + QByteArray(14, '\x01');
        const auto audio = WavFile::read(
            writeBytes(QStringLiteral("ext.wav"), riff(fmt + "data" + le32(2) + samples({5}))));
        QVERIFY(audio);
        QCOMPARE(audio->samples, (std::vector<int16_t>{5}));
    }

    void refusesWhatItCannotRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        const QByteArray data = "data" + le32(4) + samples({1, 2});
        QTest::newRow("not RIFF") << QByteArray("ID3\x03 and then some mp3 frames") << int(Kind::notWav);
        QTest::newRow("empty") << QByteArray() << int(Kind::notWav);
        QTest::newRow("float samples") << riff(fmtChunk(3, 1, 16000, 32) + data) << int(Kind::unsupportedEncoding);
        QTest::newRow("8-bit samples") << riff(fmtChunk(1, 1, 16000, 8) + data) << int(Kind::unsupportedEncoding);
        QTest::newRow("24-bit samples") << riff(fmtChunk(1, 1, 16000, 24) + data) << int(Kind::unsupportedEncoding);
        QTest::newRow("data before format") << riff(data + fmtChunk(1, 1, 16000, 16)) << int(Kind::notWav);
        QTest::newRow("cut inside the format") << riff(fmtChunk(1, 1, 16000, 16)).left(30) << int(Kind::truncated);
        QTest::newRow("no data chunk") << riff(fmtChunk(1, 1, 16000, 16)) << int(Kind::truncated);
    }

    void refusesWhatItCannotRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        const auto audio = WavFile::read(writeBytes(QStringLiteral("bad.wav"), bytes));
        QVERIFY(!audio);
        QCOMPARE(int(audio.error().kind), kind);
        QCOMPARE(audio.error().fileName, QStringLiteral("bad.wav"));
    }

    void missingFileCannotBeOpened()
    {
        const auto audio = WavFile::read(m_dir.filePath(QStringLiteral("nowhere.wav")));
        QVERIFY(!audio);
        QCOMPARE(audio.error().description(), QStringLiteral("Could not open the audio file nowhere.wav."));
    }

    // A recording cut short (a crash before the header was completed, a partial
    // copy) keeps the whole frames that are there.
    void keepsTheWholeFramesOfATruncatedFile_data()
    {
        QTest::addColumn<quint32>("declared");
        QTest::addColumn<QByteArray>("present");
        QTest::addColumn<std::vector<int16_t>>("expected");
        QTest::newRow("size larger than the file")
            << quint32(1000) << samples({1, 2, 3}) << std::vector<int16_t>{1, 2, 3};
        QTest::newRow("size never written") << quint32(0xFFFFFFFF) << samples({4, 5}) << std::vector<int16_t>{4, 5};
        QTest::newRow("half a sample at the end") << quint32(1000) << samples({6}) + "\x01" << std::vector<int16_t>{6};
    }

    void keepsTheWholeFramesOfATruncatedFile()
    {
        QFETCH(quint32, declared);
        QFETCH(QByteArray, present);
        QFETCH(std::vector<int16_t>, expected);
        const QString path = writeBytes(QStringLiteral("cut.wav"),
                                        riff(fmtChunk(1, 1, 16000, 16) + "data" + le32(declared) + present));
        const auto audio = WavFile::read(path);
        QVERIFY(audio);
        QCOMPARE(audio->samples, expected);
    }

    void speechSamplesAreMonoAt16kHz()
    {
        const QString stereo = m_dir.filePath(QStringLiteral("stereo.wav"));
        QVERIFY(WavFile::write(stereo, std::vector<int16_t>{16384, 0, -32768, -32768}, 16000, 2));
        const auto samples = WavFile::readSpeechSamples(stereo);
        QVERIFY(samples);
        QCOMPARE(*samples, (std::vector<float>{0.25f, -1.0f}));

        const QString cd = m_dir.filePath(QStringLiteral("cd.wav"));
        QVERIFY(WavFile::write(cd, std::vector<int16_t>{1, 2}, 44100, 1));
        const auto refused = WavFile::readSpeechSamples(cd);
        QVERIFY(!refused);
        QCOMPARE(refused.error().description(), QStringLiteral("The audio file cd.wav is not recorded at 16 kHz."));
    }

    void writingIntoAMissingFolderFails()
    {
        const auto written = WavFile::write(m_dir.filePath(QStringLiteral("no/such/folder/x.wav")),
                                            std::vector<int16_t>{1});
        QVERIFY(!written);
        QCOMPARE(written.error().kind, Kind::cannotWrite);
    }
};

QTEST_GUILESS_MAIN(TestWavFile)
#include "TestWavFile.moc"
