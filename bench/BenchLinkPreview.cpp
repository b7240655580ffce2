// Link previews as the application pays for them.
// endlessPage, endlessPicture: peak memory against a server that never stops
// sending: the page itself, or the page's picture. The server is a process of
// its own, so that it sends as fast as the connection takes the bytes and its
// memory is not counted; the GUI thread is busy part of the time, as it is while
// it lays out and paints. The figure that counts is peakAboveBaselineMB with
// the read buffer the fetch sets by default (256 KiB).
// ordinaryPage: start to answer for a page with a title, a description and a
// picture, read in a helper process (as the application fetches; the
// benchmark's time) and read in this process (the same fetch, its page and
// picture read here), taken in turns so that both meet the same machine;
// helperCostMs is what the helper adds once the application has asked for its
// first preview (firstHelperMs: that one).
// pictureBomb: what this process's resident memory grows by while a helper
// meets a 64-byte picture declaring 16000 x 16000 pixels.
// fiftyLinkNotes: the time and the longest GUI-thread block from sending 50
// link notes in one turn to the last of their previews stored, the page
// answering at once or after pageDelayMs.
#include "ResidentMemory.h"
#include "StreamingHttpServer.h"
#include "TestHttpServer.h"

#include "BenchStores.h"
#include "GuiBlock.h"

#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/previewhelper/HtmlPageMetadata.h"
#include "notes/LinkPreviewFetch.h"
#include "notes/LinkPreviewHelpers.h"
#include "notes/LinkPreviewUtil.h"
#include "notes/previewhelper/PictureThumbnail.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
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

        const auto future = LinkPreviewHelpers::fetch(url, limits);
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

QByteArray jpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x ^ y) & 255));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

const QByteArray ordinary = "<!DOCTYPE html><html><head><meta charset=utf-8><title>Harbour Notes</title>"
                            "<meta property=og:title content='Harbour at Dawn'>"
                            "<meta property=og:description content='Fishing boats leave the harbour before sunrise.'>"
                            "<meta property=og:image content=/harbour.jpg><link rel=icon href=/icon.png></head>"
                            "<body><p>Fishing boats leave the harbour before sunrise.</p></body></html>";

std::optional<LinkPreviewUtil::LPResult> awaitPreview(QFuture<std::optional<LinkPreviewUtil::LPResult>> future)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 60000) || future.resultCount() == 0)
        std::abort();
    return future.result();
}

// Reads the page and its picture in this process, as a helper would.
class ReaderHere : public LinkPreviewReader
{
public:
    void readPage(const QByteArray &body, const QByteArray &contentType, const QUrl &url, PageRead done) override
    {
        const HtmlPageMetadata page = HtmlPageMetadata::parse(body, contentType, url);
        QTimer::singleShot(0, &m_context, [page, done = std::move(done)] {
            done(Page{page.title, page.description, page.imageUrls + page.iconUrls});
        });
    }
    void readPicture(const QByteArray &body, qint64 maxPicturePixels, PictureRead done) override
    {
        const auto pixels = PictureThumbnail::remoteThumbnailPixels(body, maxPicturePixels);
        QTimer::singleShot(0, &m_context, [pixels, done = std::move(done)] { done(pixels.value_or(QImage())); });
    }
    void end() override {}

private:
    QObject m_context;
};

std::optional<LinkPreviewUtil::LPResult> fetchHere(const QUrl &url)
{
    std::optional<std::optional<LinkPreviewUtil::LPResult>> result;
    (new LinkPreviewFetch(url, {}, std::make_unique<ReaderHere>()))->start([&result](auto preview) {
        result = std::move(preview);
    });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 60000))
        std::abort();
    return *result;
}

void ordinaryPage(benchmark::State &state)
{
    TestHttpServer pages;
    if (!pages.start())
        std::abort();
    pages.setReply("/page", CannedReply::text(ordinary, "text/html"));
    pages.setReply("/harbour.jpg", CannedReply::text(jpeg(1600, 1200), "image/jpeg"));
    const QUrl url = pages.url(QStringLiteral("/page"));
    // The first fetch of the process sets up its network stack; a helper pays
    // that on every fetch, this process once. The application's first preview
    // also starts the helper that waits for the next one: firstHelperMs.
    fetchHere(url);
    QElapsedTimer first;
    first.start();
    awaitPreview(LinkPreviewHelpers::fetch(url));
    state.counters["firstHelperMs"] = first.nsecsElapsed() / 1e6;
    double helperMs = 0;
    double inProcessMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const auto here = fetchHere(url);
        const bool hereThumbnail = here && here->imageData;
        inProcessMs += clock.nsecsElapsed() / 1e6;
        clock.restart();
        const auto helped = awaitPreview(LinkPreviewHelpers::fetch(url));
        const double ms = clock.nsecsElapsed() / 1e6;
        helperMs += ms;
        state.SetIterationTime(ms / 1e3);
        // Previews a moment apart, as a person sends links: the helper started
        // for the next one is ready by then and takes no processor from the fetches.
        QTest::qWait(400);
        if (!here || !here->title || !hereThumbnail || !helped || !helped->title || !helped->imageData) {
            state.SkipWithError("no preview");
            return;
        }
    }
    const double runs = double(state.iterations());
    state.counters["helperMs"] = helperMs / runs;
    state.counters["inProcessMs"] = inProcessMs / runs;
    state.counters["helperCostMs"] = (helperMs - inProcessMs) / runs;
}

void pictureBomb(benchmark::State &state)
{
    QByteArray bmp;
    QDataStream out(&bmp, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("BM", 2);
    out << quint32(64) << quint32(0) << quint32(58) << quint32(40) << quint32(16000) << quint32(16000) << quint16(1)
        << quint16(8) << quint32(1) << quint32(6) << quint32(2835) << quint32(2835) << quint32(1) << quint32(0)
        << quint32(0x00ffffff) << quint8(0) << quint8(1) << quint32(0);
    TestHttpServer pages;
    if (!pages.start())
        std::abort();
    pages.setReply("/page",
                   CannedReply::text("<title>Bomb</title><meta property=og:image content=/bomb.bmp>", "text/html"));
    pages.setReply("/bomb.bmp", CannedReply::text(bmp, "image/bmp"));
    double growthMb = 0;
    for (auto _ : state) {
        QTest::qWait(50);
        const double baseline = residentMb("VmRSS:");
        resetPeakResident();
        const auto result = awaitPreview(LinkPreviewHelpers::fetch(pages.url(QStringLiteral("/page"))));
        growthMb = std::max(growthMb, residentMb("VmHWM:") - baseline);
        if (!result || result->imageData) {
            state.SkipWithError("the bomb was not refused");
            return;
        }
    }
    state.counters["residentGrowthMB"] = growthMb;
}

void fiftyLinkNotes(benchmark::State &state)
{
    TestHttpServer pages;
    if (!pages.start())
        std::abort();
    CannedReply page = CannedReply::text(ordinary, "text/html");
    page.delayMs = int(state.range(0));
    pages.setReply("/page", page);
    pages.setReply("/harbour.jpg", CannedReply::text(jpeg(800, 600), "image/jpeg"));
    GuiBlock block;
    for (auto _ : state) {
        QTemporaryDir dir;
        auto store = BenchStores::openIn(dir);
        ContentViewModel content(*store);
        ChattingInputViewModel input(*store, content, nullptr, nullptr, nullptr, nullptr);
        QList<QUuid> ids;
        QElapsedTimer clock;
        clock.start();
        block.begin();
        for (int i = 0; i < 50; ++i) {
            input.setMessageText(pages.url(QStringLiteral("/page")).toString() + QStringLiteral("?n=%1").arg(i));
            input.sendMessage(std::nullopt, false);
            ids.append(content.allNotes().value(0).id);
        }
        const bool arrived = block.turnUntil(
            [&] {
                return std::all_of(ids.cbegin(), ids.cend(),
                                   [&](const QUuid &id) { return content.note(id)->linkTitle.has_value(); });
            },
            120000);
        block.end();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (!arrived) {
            state.SkipWithError("the previews did not arrive");
            return;
        }
    }
    block.report(state);
}

} // namespace

BENCHMARK(ordinaryPage)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(pictureBomb)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(fiftyLinkNotes)->ArgName("pageDelayMs")->Arg(0)->Arg(1000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(endlessPage)->ArgName("readBufferKiB")->Arg(0)->Arg(256)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(endlessPicture)->ArgName("readBufferKiB")->Arg(0)->Arg(256)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(serveVariable))
        return serveEndlessBody(argc, argv);
    QCoreApplication app(argc, argv);
    LinkPreviewHelpers::setProgram(QStringLiteral(QUILLOVANE_LINK_PREVIEW_HELPER));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
