// The link-preview helper: fetches the previews of the links it is handed, all
// at once, writes each to standard output as it is ready, then ends. The application starts it with limits on its memory and
// CPU time and kills it as soon as it has answered or shortly after the
// time-out, so whatever a page does to the parser or the picture decoder here
// costs this process only. Once its libraries are loaded it shuts itself off
// from files, programs and other processes (LinkPreviewSandbox).
#include "notes/HtmlPageMetadata.h"
#include "notes/LinkPreviewFetch.h"
#include "notes/LinkPreviewSandbox.h"
#include "notes/LinkPreviewWire.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <netdb.h>
#include <resolv.h>
#include <unistd.h>

namespace {

void write(const QByteArray &bytes)
{
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0)
            ::_exit(1);
        written += n;
    }
}

// The requests' answers, each written once; the helper leaves at once when the
// last is, the threads still parsing or decoding are not waited for.
class Answers
{
public:
    explicit Answers(qsizetype count)
        : m_written(count, false)
    {
    }

    void give(quint32 index, const std::optional<LinkPreviewUtil::PagePreview> &preview)
    {
        if (index >= quint32(m_written.size()) || m_written.at(index))
            return;
        m_written[index] = true;
        write(LinkPreviewWire::framed(index, LinkPreviewWire::encodeAnswer(preview)));
        if (++m_count == m_written.size())
            ::_exit(0);
    }

private:
    QList<bool> m_written;
    qsizetype m_count = 0;
};

// A helper is usually started ahead of need and waits for its request. What
// every fetch goes through the first time in a process, the parser, the network
// access's plugins and TLS, the resolver's settings, the worker threads, the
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
    QThreadPool::globalInstance()->start([] {});
    HtmlPageMetadata::parse("<title>t</title>", "text/html", QUrl(QStringLiteral("https://localhost/")));
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::white);
    // Every reader a page's picture may need, loaded now.
    for (const char *format : {"jpeg", "png", "gif", "bmp", "ico"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, format).write(pixel);
        LinkPreviewUtil::remoteThumbnailPixels(bytes, 1);
    }
    // The certificates TLS checks a site against are read now, not on demand
    // from files the filter would refuse.
    if (QSslSocket::supportsSsl()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates());
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    // The resolver's settings and the name service's modules.
    res_init();
    addrinfo *found = nullptr;
    if (::getaddrinfo("localhost", nullptr, nullptr, &found) == 0)
        ::freeaddrinfo(found);
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(QStringLiteral("data:,"))));
    reply->abort();
    delete reply;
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
    if (!LinkPreviewSandbox::lockDown())
        return 3;
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    const QByteArray bytes = input.readAll();
    QList<std::pair<quint32, LinkPreviewWire::Request>> requests;
    qsizetype at = 0;
    while (const auto frame = LinkPreviewWire::nextFrame(bytes, at)) {
        const auto request = LinkPreviewWire::decodeRequest(frame->message);
        if (!request)
            return 2;
        requests.append({frame->index, *request});
    }
    if (requests.isEmpty() || at != bytes.size())
        return 2;
    static Answers answers(requests.size());
    std::chrono::milliseconds lastDue{0};
    QList<std::pair<quint32, QFuture<std::optional<LinkPreviewUtil::PagePreview>>>> futures;
    for (const auto &[index, request] : std::as_const(requests)) {
        auto *fetch = new LinkPreviewFetch(request.url, request.limits);
        QFuture<std::optional<LinkPreviewUtil::PagePreview>> answer = fetch->start();
        answer.then(&app,
                    [index](const std::optional<LinkPreviewUtil::PagePreview> &result) { answers.give(index, result); });
        futures.append({index, answer});
        lastDue = std::max(lastDue, request.limits.timeout);
    }
    // Each fetch answers at its own time-out with what it has; this one answers
    // should one not, a little later. Both are precise: a coarse timer may fire
    // up to a twentieth of its interval early or late, enough for this one to
    // come first and answer "nothing" for a page whose texts were ready. Should
    // the thread have been too busy for either, a fetch's answer may be waiting
    // in the queue behind this timer, so it is taken from the future.
    QTimer::singleShot(lastDue + std::chrono::milliseconds(200), Qt::PreciseTimer, &app, [futures] {
        for (const auto &[index, answer] : futures)
            answers.give(index, answer.isFinished() && answer.resultCount() > 0 ? answer.result() : std::nullopt);
    });
    return app.exec();
}
