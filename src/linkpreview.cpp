// The link-preview helper: fetches one link's preview and writes it to standard
// output, then ends. The application starts it with limits on its memory and
// CPU time and kills it shortly after the time-out, so whatever a page does to
// the parser or the picture decoder here costs this process only.
#include "notes/HtmlPageMetadata.h"
#include "notes/LinkPreviewFetch.h"
#include "notes/LinkPreviewWire.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

namespace {

// Leaves at once: the threads still parsing or decoding are not waited for.
[[noreturn]] void answerAndLeave(const std::optional<LinkPreviewUtil::LPResult> &result)
{
    const QByteArray bytes = LinkPreviewWire::encodeAnswer(result);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    ::_exit(0);
}

// A helper is usually started ahead of need and waits for its request. What
// every fetch goes through the first time in a process, the parser, the network
// access's plugins, the worker threads, the JPEG reader and writer, is gone
// through here, on nothing from outside, while nothing waits for it.
void prepare()
{
    // Fresh memory costs a page fault per page at first touch, a good part of
    // what a picture's decode costs in a new process. Memory the allocator has
    // touched once stays with it, in one arena for every thread.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    const size_t warm = 12 * 1024 * 1024;
    if (void *touched = std::malloc(warm)) {
        std::memset(touched, 1, warm);
        std::free(touched);
    }
    QThreadPool::globalInstance()->start([] {});
    HtmlPageMetadata::parse("<title>t</title>", "text/html", QUrl(QStringLiteral("https://localhost/")));
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(pixel);
    LinkPreviewUtil::remoteThumbnail(bytes, 1);
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(QStringLiteral("data:,"))));
    reply->abort();
    delete reply;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    prepare();
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    const auto request = LinkPreviewWire::decodeRequest(input.readAll());
    if (!request)
        return 2;
    auto *fetch = new LinkPreviewFetch(request->url, request->limits);
    QFuture<std::optional<LinkPreviewUtil::LPResult>> answer = fetch->start();
    answer.then(&app, [](const std::optional<LinkPreviewUtil::LPResult> &result) { answerAndLeave(result); });
    // The fetch answers at its own time-out with what it has; this one answers
    // should the fetch not, a little later. Both are precise: a coarse timer may
    // fire up to a twentieth of its interval early or late, enough for this one
    // to come first and answer "nothing" for a page whose texts were ready. Should
    // the thread have been too busy for either, the fetch's answer may be waiting
    // in the queue behind this timer, so it is taken from the future.
    QTimer::singleShot(request->limits.timeout + std::chrono::milliseconds(200), Qt::PreciseTimer, &app, [answer] {
        answerAndLeave(answer.isFinished() && answer.resultCount() > 0 ? answer.result() : std::nullopt);
    });
    return app.exec();
}
