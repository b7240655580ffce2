// The link-preview helper: fetches one link's preview and writes it to standard
// output, then ends. The application starts it with limits on its memory and
// CPU time and kills it shortly after the time-out, so whatever a page does to
// the parser or the picture decoder here costs this process only.
#include "notes/LinkPreviewFetch.h"
#include "notes/LinkPreviewWire.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
