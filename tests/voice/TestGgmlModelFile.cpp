#include "TinyModelGenerator.h"

#include "voice/GgmlModelFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Architecture = GgmlModelFile::Architecture;
using Kind = GgmlModelFile::Error::Kind;

class TestGgmlModelFile : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QByteArray m_whisper;
    QByteArray m_parakeet;

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("could not write a fixture");
        return path;
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        const QString whisper = m_dir.filePath(QStringLiteral("whisper.bin"));
        const QString parakeet = m_dir.filePath(QStringLiteral("parakeet.bin"));
        QVERIFY(TinyModelGenerator::writeWhisper(whisper, TinyModelGenerator::WhisperVoice::random));
        QVERIFY(TinyModelGenerator::writeParakeet(parakeet));
        m_whisper = readAll(whisper);
        m_parakeet = readAll(parakeet);
    }

    void acceptsWholeModels()
    {
        QVERIFY(GgmlModelFile::check(m_dir.filePath(QStringLiteral("whisper.bin")), Architecture::whisper));
        QVERIFY(GgmlModelFile::check(m_dir.filePath(QStringLiteral("parakeet.bin")), Architecture::parakeet));
    }

    // Cut anywhere, a model is refused: the recognisers themselves would load a
    // file cut inside its last tensor, or cut before its first one, as if whole.
    void refusesDamagedModels_data()
    {
        QTest::addColumn<bool>("whisper");
        QTest::addColumn<qsizetype>("keep"); // bytes kept; negative counts from the end
        QTest::addColumn<int>("kind");
        QTest::newRow("whisper: header only") << true << qsizetype(20) << int(Kind::truncated);
        QTest::newRow("whisper: inside the vocabulary") << true << qsizetype(200000) << int(Kind::truncated);
        QTest::newRow("whisper: inside the last tensor") << true << qsizetype(-10) << int(Kind::truncated);
        QTest::newRow("parakeet: inside the filters") << false << qsizetype(100) << int(Kind::truncated);
        QTest::newRow("parakeet: inside the last tensor") << false << qsizetype(-1) << int(Kind::truncated);
        QTest::newRow("whisper: magic only") << true << qsizetype(4) << int(Kind::truncated);
    }

    void refusesDamagedModels()
    {
        QFETCH(bool, whisper);
        QFETCH(qsizetype, keep);
        QFETCH(int, kind);
        const QByteArray &whole = whisper ? m_whisper : m_parakeet;
        const QString path = write(QStringLiteral("cut.bin"), whole.left(keep < 0 ? whole.size() + keep : keep));
        const auto checked = GgmlModelFile::check(path, whisper ? Architecture::whisper : Architecture::parakeet);
        QVERIFY(!checked);
        QCOMPARE(int(checked.error().kind), kind);
        QCOMPARE(checked.error().description(),
                 QStringLiteral("The model file cut.bin is incomplete. Download the model again."));
    }

    void refusesFilesOfAnotherKind_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("architecture");
        QTest::newRow("random bytes") << QByteArray(4096, '\x5a') << int(Architecture::whisper);
        QTest::newRow("a WAV file") << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) << int(Architecture::parakeet);
        QTest::newRow("empty") << QByteArray() << int(Architecture::whisper);
        QTest::newRow("trailing bytes after the last tensor") << m_whisper + "xyz" << int(Architecture::whisper);
        QTest::newRow("Parakeet read as Whisper") << m_parakeet << int(Architecture::whisper);
    }

    void refusesFilesOfAnotherKind()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, architecture);
        const auto checked = GgmlModelFile::check(write(QStringLiteral("other.bin"), bytes), Architecture(architecture));
        QVERIFY(!checked);
    }

    void missingFile()
    {
        const auto checked = GgmlModelFile::check(m_dir.filePath(QStringLiteral("absent.bin")), Architecture::whisper);
        QVERIFY(!checked);
        QCOMPARE(checked.error().kind, Kind::missing);
    }

    void findsTheModelFileOfAFolder()
    {
        const QString folder = m_dir.filePath(QStringLiteral("variant"));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(GgmlModelFile::findInFolder(folder), std::nullopt);
        write(QStringLiteral("variant/ggml-tiny.bin.part"), "partial");
        QCOMPARE(GgmlModelFile::findInFolder(folder), std::nullopt);
        write(QStringLiteral("variant/ggml-tiny.bin"), "model");
        QCOMPARE(GgmlModelFile::findInFolder(folder), std::optional<QString>(folder + QStringLiteral("/ggml-tiny.bin")));
    }
};

QTEST_GUILESS_MAIN(TestGgmlModelFile)
#include "TestGgmlModelFile.moc"
