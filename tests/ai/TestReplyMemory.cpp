#include "AITestSupport.h"
#include "StreamingHttpServer.h"

#include "ai/OpenAILLMService.h"

#include <QFile>
#include <QTimer>
#include <QtTest>

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unreadable.
qint64 statusKiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts a new peak from the present size; false where the kernel refuses.
bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

// A server that sends far more than the reply cap, or never stops, must not be
// able to grow the process: the body is counted as it arrives and the transfer
// ends at the cap, whatever the status.
class TestReplyMemory : public QObject
{
    Q_OBJECT

private slots:
    void bodyBeyondTheCapKeepsMemoryBounded_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("bodyBytes");
        QTest::addColumn<bool>("announceLength");
        const qint64 big = 200LL * 1024 * 1024;
        QTest::newRow("200 MiB, status 200") << 200 << big << false;
        QTest::newRow("200 MiB, status 500") << 500 << big << false;
        QTest::newRow("200 MiB announced, status 500") << 500 << big << true;
        QTest::newRow("endless, status 200") << 200 << StreamingHttpServer::endless << false;
        QTest::newRow("endless, status 500") << 500 << StreamingHttpServer::endless << false;
    }

    void bodyBeyondTheCapKeepsMemoryBounded()
    {
        QFETCH(int, status);
        QFETCH(qint64, bodyBytes);
        QFETCH(bool, announceLength);

        StreamingHttpServer server;
        QVERIFY(server.start());
        server.setReply(status, bodyBytes, announceLength);
        OpenAILLMService client;
        client.setRequestTimeout(std::chrono::seconds(120));

        const bool peakWasReset = resetPeak();
        const qint64 baseline = statusKiB("VmRSS");
        QVERIFY(baseline > 0);
        // Sampling backs up the kernel's peak where it cannot be reset.
        qint64 sampledPeak = baseline;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] { sampledPeak = std::max(sampledPeak, statusKiB("VmRSS")); });
        sampler.start(2);

        StdoutCapture capture;
        const LLMResult result = awaitFuture(
            client.chat(QStringLiteral("Hi"), {}, QStringLiteral("sk-test"), QStringLiteral("m"), server.baseUrl() + QStringLiteral("/c")),
            120000);
        capture.finish();
        sampler.stop();

        const qint64 peak = std::max(sampledPeak, peakWasReset ? statusKiB("VmHWM") : 0);
        const qint64 growthKiB = peak - baseline;
        qInfo("%s: grew %lld KiB above a baseline of %lld KiB; the server sent %lld KiB",
              QTest::currentDataTag(), growthKiB, baseline, server.bytesSent() / 1024);
        QVERIFY(result.error);
        QCOMPARE(result.error->description(),
                 QStringLiteral("Network Error: The response is larger than %1 bytes.").arg(LLMHttpExchange::defaultMaxReplyBytes));
        QVERIFY2(growthKiB < 64 * 1024, qPrintable(QStringLiteral("grew %1 KiB").arg(growthKiB)));
    }
};

QTEST_GUILESS_MAIN(TestReplyMemory)
#include "TestReplyMemory.moc"
