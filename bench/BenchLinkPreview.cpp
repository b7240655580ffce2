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
// eightHostilePreviews: eight previews asked for at once, each of a page made
// to grow its helper as far as it can, in an application process of its own
// (the servers' memory stays out of it): that process's peak resident memory
// and its growth over what it held before, each helper's peak, and what all
// the helpers held at the same moment, against each helper's address-space
// cap, eight of those, and this machine's memory.
#include "ProcessTreeMemory.h"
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
#include "notes/LinkPreviewSandbox.h"
#include "notes/LinkPreviewUtil.h"
#include "notes/previewhelper/PictureThumbnail.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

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

// Set in the environment of the child process that stands for the application.
const char *const applicationVariable = "QUILLOVANE_BENCH_PREVIEW_APPLICATION";

// The child: previews the first address given, as an application that has shown
// a preview before (its network stack, the helpers' thread and a helper started
// ahead of need are there), and says what it holds then. On a line from its
// standard input it asks for the previews of all the other addresses at once;
// once every one has answered, it says its peak resident memory since that line
// and how many previews had a title and a thumbnail.
int previewAsTheApplication(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LinkPreviewHelpers::setProgram(QStringLiteral(QUILLOVANE_LINK_PREVIEW_HELPER));
    QStringList urls = app.arguments().mid(1);
    if (urls.size() < 2 || !awaitPreview(LinkPreviewHelpers::fetch(QUrl(urls.takeFirst()))))
        return 1;
    // The first helper killed and waited for, the next one started.
    QTest::qWait(200);
    std::printf("ready %.2f\n", residentMb("VmRSS:"));
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    resetPeakResident();
    QList<QFuture<std::optional<LinkPreviewUtil::LPResult>>> previews;
    for (const QString &url : std::as_const(urls))
        previews << LinkPreviewHelpers::fetch(QUrl(url));
    const auto allAnswered = [&] {
        return std::all_of(previews.cbegin(), previews.cend(), [](const auto &preview) { return preview.isFinished(); });
    };
    if (!QTest::qWaitFor(allAnswered, 180000))
        return 1;
    const double peakMb = residentMb("VmHWM:");
    int titled = 0;
    int pictured = 0;
    for (const auto &preview : std::as_const(previews)) {
        const auto result = preview.resultCount() > 0 ? preview.result() : std::nullopt;
        titled += result && result->title ? 1 : 0;
        pictured += result && result->imageData ? 1 : 0;
    }
    std::printf("done %.2f %d %d\n", peakMb, titled, pictured);
    std::fflush(stdout);
    return 0;
}

// What a page does to grow its helper, and to grow the application on the way.
enum class Hostile {
    nestedTags, // as many nested elements as a page may hold
    hugePage, // as many elements as a page may hold, side by side, each with attributes
    pictureBomb, // a picture of a few hundred kilobytes whose decoder holds as many pixels as a preview reads
    endlessPage, // a page that never ends
    mixed, // two of each
};

// The bytes of a page the fetch keeps whole.
QByteArray filledPage(const QByteArray &head, const QByteArray &unit)
{
    const qint64 room = LinkPreviewUtil::FetchLimits().maxPageBytes - head.size();
    return head + unit.repeated(room / unit.size());
}

// A progressive JPEG of width x height white pixels: its decoder holds every
// coefficient of the picture, whatever size it is read at.
QByteArray progressiveJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    // Colour at half resolution, as cameras write it: at full resolution its
    // coefficients pass a helper's address space, and the decode fails at once.
    writer.setSubType("4:2:0");
    if (!writer.write(image))
        std::abort();
    return bytes;
}

// The side of a square picture of at most the pixels a preview reads.
int largestSide()
{
    return int(std::sqrt(double(LinkPreviewUtil::FetchLimits().maxPicturePixels)));
}

double machineMemoryMb()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : meminfo.readAll().split('\n')) {
        if (line.startsWith("MemTotal:"))
            return line.mid(9).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

void eightHostilePreviews(benchmark::State &state)
{
    const auto hostile = Hostile(state.range(0));
    TestHttpServer pages;
    StreamingHttpServer endless;
    if (!pages.start() || !endless.start())
        std::abort();
    endless.setReply(200, StreamingHttpServer::endless, false, "text/html");
    pages.setReply("/ordinary", CannedReply::text(ordinary, "text/html"));
    pages.setReply("/harbour.jpg", CannedReply::text(jpeg(1600, 1200), "image/jpeg"));
    pages.setReply("/nested", CannedReply::text(filledPage("<title>Deep</title>", "<x>"), "text/html"));
    pages.setReply("/huge", CannedReply::text(filledPage("<title>Huge</title>", "<a b c d e>"), "text/html"));
    pages.setReply("/bomb",
                   CannedReply::text("<title>Bomb</title><meta property=og:image content=/bomb.jpg>", "text/html"));
    pages.setReply("/bomb.jpg", CannedReply::text(progressiveJpeg(largestSide(), largestSide()), "image/jpeg"));
    const auto url = [&](Hostile kind, int n) {
        const QString query = QStringLiteral("?n=%1").arg(n);
        switch (kind) {
        case Hostile::nestedTags:
            return pages.url(QStringLiteral("/nested")).toString() + query;
        case Hostile::hugePage:
            return pages.url(QStringLiteral("/huge")).toString() + query;
        case Hostile::pictureBomb:
            return pages.url(QStringLiteral("/bomb")).toString() + query;
        case Hostile::endlessPage:
        case Hostile::mixed:
            break;
        }
        return endless.baseUrl() + QStringLiteral("/page") + query;
    };
    QStringList urls{pages.url(QStringLiteral("/ordinary")).toString()};
    for (int n = 0; n < LinkPreviewHelpers::maxRunning; ++n)
        urls << url(hostile == Hostile::mixed ? Hostile(n % 4) : hostile, n);

    double baselineMb = 0;
    double applicationPeakMb = 0;
    double growthMb = 0;
    double atOnceMb = 0;
    double privateAtOnceMb = 0;
    double treeMb = 0;
    double sumOfPeaksMb = 0;
    QList<double> helperPeaks; // of the run whose helpers held the most at once
    int titled = LinkPreviewHelpers::maxRunning;
    int pictured = LinkPreviewHelpers::maxRunning;
    for (auto _ : state) {
        QProcess application;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(applicationVariable), QStringLiteral("1"));
        application.setProcessEnvironment(environment);
        application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        application.start(QCoreApplication::applicationFilePath(), urls);
        // The line that starts with the word; the application's console lines
        // (a helper that did not answer in time) are passed over.
        const auto said = [&application](const QByteArray &word) {
            QList<QByteArray> line;
            const bool ended = QTest::qWaitFor(
                [&] {
                    while (application.canReadLine()) {
                        const QList<QByteArray> words = application.readLine().trimmed().split(' ');
                        if (words.value(0) == word) {
                            line = words;
                            return true;
                        }
                    }
                    return application.state() == QProcess::NotRunning;
                },
                240000);
            return ended ? line : QList<QByteArray>();
        };
        const QList<QByteArray> ready = said("ready");
        if (ready.isEmpty()) {
            state.SkipWithError("the application did not start");
            return;
        }
        ProcessTreeMemory tree(application.processId());
        tree.start();
        QElapsedTimer clock;
        clock.start();
        application.write("go\n");
        const QList<QByteArray> done = said("done");
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        const ProcessTreeMemory::Figures figures = tree.stop();
        application.waitForFinished();
        if (done.size() != 4) {
            state.SkipWithError("the previews did not all answer");
            return;
        }
        const double baseline = ready.value(1).toDouble();
        const double peak = std::max(done.value(1).toDouble(), figures.rootPeakMb);
        baselineMb = std::max(baselineMb, baseline);
        applicationPeakMb = std::max(applicationPeakMb, peak);
        growthMb = std::max(growthMb, peak - baseline);
        privateAtOnceMb = std::max(privateAtOnceMb, figures.childrenPrivateAtOnceMb);
        treeMb = std::max(treeMb, figures.treeAtOnceMb);
        titled = std::min(titled, done.value(2).toInt());
        pictured = std::min(pictured, done.value(3).toInt());
        QList<double> peaks;
        double sum = 0;
        for (const ProcessTreeMemory::Process &helper : figures.children) {
            peaks << helper.peakMb;
            sum += helper.peakMb;
        }
        sumOfPeaksMb = std::max(sumOfPeaksMb, sum);
        if (figures.childrenAtOnceMb >= atOnceMb) {
            atOnceMb = figures.childrenAtOnceMb;
            std::sort(peaks.begin(), peaks.end(), std::greater<>());
            helperPeaks = peaks;
        }
    }
    state.counters["applicationBaselineMB"] = baselineMb;
    state.counters["applicationPeakMB"] = applicationPeakMb;
    state.counters["applicationGrowthMB"] = growthMb;
    for (qsizetype i = 0; i < helperPeaks.size(); ++i)
        state.counters["helper" + std::to_string(i + 1) + "MB"] = helperPeaks.at(i);
    state.counters["largestHelperMB"] = helperPeaks.value(0);
    state.counters["helperPeaksSumMB"] = sumOfPeaksMb;
    state.counters["helpersAtOnceMB"] = atOnceMb;
    state.counters["helpersPrivateAtOnceMB"] = privateAtOnceMb;
    state.counters["treeAtOnceMB"] = treeMb;
    const double capMb = LinkPreviewSandbox::maxAddressSpace / 1048576.0;
    state.counters["capPerHelperMB"] = capMb;
    // The helper started ahead of need is the ninth: it holds its limits too.
    state.counters["capHelpersMB"] = (LinkPreviewHelpers::maxRunning + 1) * capMb;
    state.counters["machineMB"] = machineMemoryMb();
    state.counters["titled"] = titled;
    state.counters["thumbnails"] = pictured;
}

} // namespace

BENCHMARK(ordinaryPage)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(pictureBomb)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(fiftyLinkNotes)->ArgName("pageDelayMs")->Arg(0)->Arg(1000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(endlessPage)->ArgName("readBufferKiB")->Arg(0)->Arg(256)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(endlessPicture)->ArgName("readBufferKiB")->Arg(0)->Arg(256)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(eightHostilePreviews)
    ->ArgName("page")
    ->DenseRange(int(Hostile::nestedTags), int(Hostile::mixed))
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(serveVariable))
        return serveEndlessBody(argc, argv);
    if (qEnvironmentVariableIsSet(applicationVariable))
        return previewAsTheApplication(argc, argv);
    QCoreApplication app(argc, argv);
    LinkPreviewHelpers::setProgram(QStringLiteral(QUILLOVANE_LINK_PREVIEW_HELPER));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
