// The link-preview helper: reads the bytes of one link's page and pictures that
// the application fetched and hands it, and answers with texts, addresses and
// pixels. It serves one link and is ended once it has answered. A page's bytes
// may turn a fault of the parser or of a picture decoder into code of the
// page's own: once its libraries are loaded, the helper shuts itself off from
// everything but its standard input and output (LinkPreviewLockdown), and the
// application checks whatever it answers. It reaches no network and opens no
// file: after the start it only reads its standard input and writes its
// standard output.
#include "notes/previewhelper/HtmlPageMetadata.h"
#include "notes/previewhelper/LinkPreviewLockdown.h"
#include "notes/previewhelper/LinkPreviewWire.h"
#include "notes/previewhelper/PictureThumbnail.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QThreadPool>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

namespace {

void write(const QByteArray &bytes)
{
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(1);
        written += n;
    }
}

// The next whole message on the standard input; nothing at its end.
std::optional<QByteArray> readMessage(QByteArray &pending)
{
    for (;;) {
        qsizetype at = 0;
        if (const auto message = LinkPreviewWire::nextFrame(pending, at)) {
            pending.remove(0, at);
            return message;
        }
        char chunk[64 * 1024];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        pending.append(chunk, n);
    }
}

// A helper is usually started ahead of need and waits for its request. What a
// page's bytes go through the first time in a process, the parser and the
// picture readers, is gone through here, on nothing from outside, while nothing
// waits for it; and after it the filter lets nothing more be loaded.
void prepare()
{
    // Fresh memory costs a page fault per page at first touch, a good part of
    // what a picture's decode costs in a new process. Memory the allocator has
    // touched once stays with it.
    const size_t warm = 12 * 1024 * 1024;
    if (void *touched = std::malloc(warm)) {
        std::memset(touched, 1, warm);
        std::free(touched);
    }
    // Qt converts and scales a large picture in parts on its shared threads,
    // waiting for them. One thread, started now and kept, is all it gets: no
    // thread starts once the filter is on.
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(-1);
    pool->start([] {});
    pool->waitForDone();
    HtmlPageMetadata::parse("<title>t</title>", "text/html", QUrl(QStringLiteral("https://localhost/")));
    // Every reader a page's picture may need, loaded now, and a picture large
    // enough to be converted and scaled in parts.
    QImage pixels(1024, 768, QImage::Format_ARGB32);
    pixels.fill(Qt::white);
    for (const char *format : {"jpeg", "png", "gif", "bmp", "ico", "webp"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, format).write(format == QByteArrayLiteral("ico") ? pixels.scaled(64, 64) : pixels);
        PictureThumbnail::remoteThumbnailPixels(bytes, 1024 * 768);
    }
}

QByteArray answerTo(const LinkPreviewWire::Request &request)
{
    if (request.kind == LinkPreviewWire::Request::Kind::page) {
        const HtmlPageMetadata page = HtmlPageMetadata::parse(request.body, request.contentType, request.url);
        LinkPreviewWire::PageAnswer answer{page.title, page.description, page.imageUrls + page.iconUrls};
        return LinkPreviewWire::encodePageAnswer(request.token, answer);
    }
    const auto pixels = PictureThumbnail::remoteThumbnailPixels(request.body, request.maxPicturePixels);
    return LinkPreviewWire::encodePixelsAnswer(request.token, pixels ? *pixels : QImage());
}

} // namespace

int main(int argc, char **argv)
{
    // One arena for every thread: an arena per thread would reserve 64 MB of
    // address space each and use up the limit with nothing in it.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    QCoreApplication app(argc, argv);
    // A page decides what Qt and the picture libraries would warn about (one
    // line per broken link of a picture, per chunk of a PNG): said to no one.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    prepare();
    if (!LinkPreviewLockdown::lockDown())
        return 3;
    QByteArray pending;
    while (const auto message = readMessage(pending)) {
        const auto request = LinkPreviewWire::decodeRequest(*message);
        if (!request)
            return 2;
        write(LinkPreviewWire::framed(answerTo(*request)));
    }
    return 0;
}
