#include "AITestSupport.h"
#include "BuildKind.h"
#include "StreamingHttpServer.h"
#include "StreamingServerThread.h"

#include "ai/LLMHttpExchange.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace {

// Set in the environment of the child process that makes the call being measured.
const char *const childProviderVariable = "QUILLOVANE_REPLY_MEMORY_PROVIDER";
const char *const childBaseUrlVariable = "QUILLOVANE_REPLY_MEMORY_BASE_URL";
const QByteArray childOutcomeMarker = "outcome: ";
const QByteArray childGrowthMarker = "growth KiB: ";
constexpr int busyMs = 10;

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

// Starts a new peak from the present size, so that start-up does not count.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The child: one chat call of the named client, then its outcome and how far the
// process's peak rose above its size just before the call.
int runChildCall(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::unique_ptr<WebClientHarness> client = makeHarness(qEnvironmentVariable(childProviderVariable),
                                                                 qEnvironmentVariable(childBaseUrlVariable));
    client->setRequestTimeout(std::chrono::seconds(60));
    // The application's GUI thread is busy part of the time (layout, painting);
    // while it is, nothing but the transfer's own limit holds the body back.
    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, [] { QThread::msleep(busyMs); });
    busy.start(busyMs);
    resetPeak();
    const qint64 baseline = statusKiB("VmRSS");
    const LLMResult result = awaitFuture(client->chat(QStringLiteral("Hi"), {}), 60000);
    const qint64 growth = statusKiB("VmHWM") - baseline;
    std::printf("%s%s\n%s%lld\n", childOutcomeMarker.constData(), qPrintable(outcomeText(result)),
                childGrowthMarker.constData(), growth);
    std::fflush(stdout);
    return 0;
}

} // namespace

// A server that sends far more than the reply cap, as fast as the connection
// takes it, or never stops, must not be able to grow the process: each chat
// client's transfer is held back while the body waits to be read, the body is
// counted as it arrives, and the transfer ends at the cap, whatever the status.
// The call runs in a child process, so that the server's pace does not depend on
// the client's event loop and the peak is the client's alone.
class TestReplyMemory : public QObject
{
    Q_OBJECT

private slots:
    void bodyBeyondTheCapKeepsMemoryBounded_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("bodyBytes");
        QTest::addColumn<bool>("announceLength");
        const qint64 big = 200LL * 1024 * 1024;
        for (const QString &provider : webClientProviders()) {
            const QByteArray name = provider.toUtf8();
            QTest::newRow(name + ", 200 MiB, status 200") << provider << 200 << big << false;
            QTest::newRow(name + ", 200 MiB, status 500") << provider << 500 << big << false;
            QTest::newRow(name + ", endless, status 200") << provider << 200 << StreamingHttpServer::endless << false;
            QTest::newRow(name + ", endless, status 500") << provider << 500 << StreamingHttpServer::endless << false;
        }
        QTest::newRow("OpenAI, 200 MiB announced, status 500") << QStringLiteral("OpenAI") << 500 << big << true;
    }

    void bodyBeyondTheCapKeepsMemoryBounded()
    {
        QFETCH(QString, provider);
        QFETCH(int, status);
        QFETCH(qint64, bodyBytes);
        QFETCH(bool, announceLength);

        StreamingServerThread server(status, bodyBytes, announceLength);
        const QString baseUrl = server.startServer();
        const auto stopServer = qScopeGuard([&server] { server.stopServer(); });
        QVERIFY(!baseUrl.isEmpty());

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childProviderVariable), provider);
        environment.insert(QString::fromLatin1(childBaseUrlVariable), baseUrl);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(5000));
        // A guard against a hang only: what is proved is the peak, and an
        // instrumented build on a busy machine takes many times a quiet one's time.
        constexpr int callGuardMs = 4 * defaultWaitMs;
        if (!child.waitForFinished(callGuardMs)) {
            child.kill();
            child.waitForFinished();
            QFAIL(qPrintable(QStringLiteral("the call did not end within %1 s").arg(callGuardMs / 1000)));
        }
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        server.stopServer();

        QString outcome;
        qint64 growthKiB = -1;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            if (line.startsWith(childOutcomeMarker))
                outcome = QString::fromUtf8(line.mid(childOutcomeMarker.size()));
            else if (line.startsWith(childGrowthMarker))
                growthKiB = line.mid(childGrowthMarker.size()).toLongLong();
        }
        qInfo("%s: grew %lld KiB; the server sent %lld KiB", QTest::currentDataTag(), growthKiB,
              server.bytesSent() / 1024);
        QCOMPARE(outcome,
                 QStringLiteral("error: Network Error: The response is larger than %1 bytes.")
                     .arg(LLMHttpExchange::defaultMaxReplyBytes));
        QVERIFY(growthKiB > 0);
        if (!BuildKind::sanitized)
            QVERIFY2(growthKiB < 64 * 1024, qPrintable(QStringLiteral("grew %1 KiB").arg(growthKiB)));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childProviderVariable))
        return runChildCall(argc, argv);
    QCoreApplication app(argc, argv);
    TestReplyMemory test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "TestReplyMemory.moc"
