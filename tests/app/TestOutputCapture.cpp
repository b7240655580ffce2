#include "app/OutputCapture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

// The capture of standard output and standard error, on descriptors of the
// test's own so the test's console stays untouched.
class TestOutputCapture : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_target = -1; // what the code under test writes to (stands in for stdout)
    QString m_consolePath; // where the original output went (the console)
    int m_console = -1;
    std::unique_ptr<OutputCapture> m_capture;
    QStringList m_chunks;

    static void writeAll(int fd, const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            QVERIFY(n > 0);
            done += n;
        }
    }

    QByteArray console() const
    {
        QFile file(m_consolePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        m_chunks.clear();
        m_consolePath = m_dir.filePath(QStringLiteral("console-%1").arg(QTest::currentTestFunction()));
        m_console = ::open(QFile::encodeName(m_consolePath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        m_target = ::open("/dev/null", O_WRONLY);
        QVERIFY(m_console >= 0 && m_target >= 0);
        m_capture = std::make_unique<OutputCapture>();
        QVERIFY(m_capture->start({m_target}, m_console, [this](const QString &text) { m_chunks << text; }));
    }

    void cleanup()
    {
        m_capture.reset();
        ::close(m_target);
        ::close(m_console);
    }

    // Written from this (the sink's) thread: reading here would deadlock once
    // the pipe is full.
    void largeOutputArrivesInChunksAndPassesThrough_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("burst over one read") << 4096 * 3 + 100;
        QTest::newRow("line of 1 MiB") << 1024 * 1024;
    }

    void largeOutputArrivesInChunksAndPassesThrough()
    {
        QFETCH(int, size);
        QByteArray text(size, 'a');
        for (int i = 0; i < size; i += 97)
            text[i] = char('a' + (i / 97) % 26);
        text.append('\n');
        writeAll(m_target, text);
        QTRY_COMPARE_WITH_TIMEOUT(m_chunks.join(QString()).size(), text.size(), 20000);
        QCOMPARE(m_chunks.join(QString()).toUtf8(), text);
        QVERIFY(m_chunks.size() >= (text.size() + 4095) / 4096);
        for (const QString &chunk : std::as_const(m_chunks))
            QVERIFY(chunk.size() <= 4096);
        QTRY_COMPARE(console(), text);
    }

    void aCharacterSplitBetweenReadsIsKept()
    {
        const QByteArray accented = QStringLiteral("é€😀").toUtf8(); // 2, 3 and 4 bytes
        writeAll(m_target, "x" + accented.left(1));
        QTRY_COMPARE(m_chunks, QStringList{QStringLiteral("x")});
        writeAll(m_target, accented.mid(1, 3));
        QTRY_COMPARE(m_chunks.size(), 2);
        writeAll(m_target, accented.mid(4) + "y");
        QTRY_COMPARE(m_chunks.join(QString()), QStringLiteral("xé€😀y"));
        QTRY_COMPARE(console(), "x" + accented + "y");
    }

    void outputThatIsNotTextPassesThroughOnly()
    {
        writeAll(m_target, QByteArray("\xff\xfe bad\n", 7));
        QTRY_COMPARE(console(), QByteArray("\xff\xfe bad\n", 7));
        writeAll(m_target, "good\n");
        QTRY_COMPARE(m_chunks, QStringList{QStringLiteral("good\n")});
    }

    void startingTwiceChangesNothing()
    {
        QVERIFY(!m_capture->start({m_target}, m_console, [](const QString &) {}));
        writeAll(m_target, "once\n");
        QTRY_COMPARE(m_chunks, QStringList{QStringLiteral("once\n")});
        QTRY_COMPARE(console(), QByteArray("once\n"));
    }

    // Once the capture ends, the descriptor writes where it wrote before.
    void endingPutsTheDescriptorBack()
    {
        writeAll(m_target, "before\n");
        m_capture.reset();
        QCOMPARE(console(), QByteArray("before\n"));
        writeAll(m_target, "after\n"); // /dev/null again
        QCOMPARE(console(), QByteArray("before\n"));
    }

    void incompleteTail_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("tail");
        QTest::newRow("ascii") << QByteArray("abc") << 0;
        QTest::newRow("whole two-byte") << QStringLiteral("é").toUtf8() << 0;
        QTest::newRow("lead of two") << QByteArray("a\xc3") << 1;
        QTest::newRow("two of three") << QByteArray("a\xe2\x82") << 2;
        QTest::newRow("three of four") << QByteArray("\xf0\x9f\x98") << 3;
        QTest::newRow("whole four-byte") << QStringLiteral("😀").toUtf8() << 0;
        QTest::newRow("empty") << QByteArray() << 0;
    }

    void incompleteTail()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, tail);
        QCOMPARE(OutputCapture::incompleteUtf8Tail(bytes), tail);
    }
};

QTEST_GUILESS_MAIN(TestOutputCapture)
#include "TestOutputCapture.moc"
