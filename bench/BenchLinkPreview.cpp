// Peak memory of a link preview against a server that never stops sending: the
// page itself, or the page's picture. The server is a process of its own, so
// that it sends as fast as the connection takes the bytes and its memory is not
// counted; the GUI thread is busy part of the time, as it is while it lays out
// and paints. The figure that counts is peakAboveBaselineMB with the read
// buffer the fetch sets by default (256 KiB).
#include "ResidentMemory.h"
#include "StreamingHttpServer.h"
#include "TestHttpServer.h"

#include "notes/LinkPreviewUtil.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

// Set in the environment of the child process that serves the endless body.
const char *const serveVariable = "QUILLOVANE_BENCH_ENDLESS_SERVER";

// The child: an endless body to every request; its address on the first line.
int serveEndlessBody(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    StreamingHttpServer server;
    if (!server.start())
        return 1;
    server.setReply(200, StreamingHttpServer::endless);
    std::printf("%s\n", qPrintable(server.baseUrl()));
    std::fflush(stdout);
    return app.exec();
}

void endlessBody(benchmark::State &state, bool picture)
{
    LinkPreviewUtil::FetchLimits limits;
    // 0: no limit, Qt's own default, for comparison.
    limits.readBufferBytes = state.range(0) * 1024;
    // The first run counts most: memory freed by a run stays with the allocator
    // and hides part of the next run's growth.
    double peakMb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QProcess endless;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(serveVariable), QStringLiteral("1"));
        endless.setProcessEnvironment(environment);
        endless.start(QCoreApplication::applicationFilePath(), {});
        if (!endless.waitForStarted(5000) || !endless.waitForReadyRead(5000))
            std::abort();
        const QString endlessUrl = QString::fromUtf8(endless.readLine().trimmed());
        TestHttpServer pages;
        if (endlessUrl.isEmpty() || !pages.start())
            std::abort();
        pages.setReply("/page",
                       CannedReply::text("<title>Endless</title><meta property=og:image content=\""
                                             + endlessUrl.toUtf8() + "/picture\">",
                                         "text/html"));
        const QUrl url = picture ? pages.url(QStringLiteral("/page")) : QUrl(endlessUrl + QStringLiteral("/page"));
        QTimer busy;
        QObject::connect(&busy, &QTimer::timeout, [] { QThread::msleep(10); });
        QTest::qWait(50);
        const double baseline = residentMb("VmRSS:");
        resetPeakResident();
        busy.start(10);
        state.ResumeTiming();

        const auto future = LinkPreviewUtil::fetchLPMetadata(url, limits);
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, 60000))
            std::abort();

        state.PauseTiming();
        busy.stop();
        peakMb = std::max(peakMb, residentMb("VmHWM:") - baseline);
        endless.kill();
        endless.waitForFinished();
        state.ResumeTiming();
    }
    state.counters["peakAboveBaselineMB"] = peakMb;
    state.counters["capMB"] = (picture ? limits.maxImageBytes : limits.maxPageBytes) / 1048576.0;
}

void endlessPage(benchmark::State &state)
{
    endlessBody(state, false);
}

void endlessPicture(benchmark::State &state)
{
    endlessBody(state, true);
}

} // namespace

BENCHMARK(endlessPage)->ArgName("readBufferKiB")->Arg(0)->Arg(256)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(endlessPicture)->ArgName("readBufferKiB")->Arg(0)->Arg(256)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(serveVariable))
        return serveEndlessBody(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
