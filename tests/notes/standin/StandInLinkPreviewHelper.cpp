// Stands in for the link-preview helper, started by the application as the
// helper is, and does what the page's address names instead of reading it:
// /silent reads its request and then neither answers nor ends; /answer answers
// and then neither ends nor says more; /shout writes a mebibyte of lines made to
// look like the application's own log to its standard error, then answers;
// /other-token answers with a token of its own; /jpeg, /jpeg-padded and /green
// answer the page with one picture to try, then answer the picture with a JPEG
// file where pixels belong (as it is; padded to exactly the bytes its declared
// pixels would take) or with green pixels; /page-as-pixels answers the page
// with an answer marked as pixels, /pixels-as-page answers the page with one
// picture to try, then the picture with an answer marked as a page's, each
// whole and carrying the token; /slow works on the page for 400 ms, answers,
// and then neither ends nor says more; any other path is one
// thing a helper tries under its filter ("/open", "/exec", "/fork", ...),
// answered with the outcome as the page's title ("refused", "allowed",
// "failed: <errno>").
// Started under the name "write-early" (a link to it), it writes an answer of
// its own making before it reads anything, then answers its request as /answer.
#include "notes/previewhelper/LinkPreviewLockdown.h"
#include "notes/previewhelper/LinkPreviewWire.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void write(const QByteArray &message)
{
    const QByteArray bytes = LinkPreviewWire::framed(message);
    if (::write(STDOUT_FILENO, bytes.constData(), size_t(bytes.size())) != bytes.size())
        ::_exit(1);
}

void writeTitle(const QByteArray &token, const QString &title, const QList<QUrl> &pictures = {})
{
    write(LinkPreviewWire::encodePageAnswer(token, {title, std::nullopt, pictures}));
}

[[noreturn]] void answer(const QByteArray &token, const QString &title)
{
    writeTitle(token, title);
    ::_exit(0);
}

QString outcome(long result)
{
    if (result >= 0)
        return QStringLiteral("allowed");
    if (errno == EPERM)
        return QStringLiteral("refused");
    return QStringLiteral("failed: ") + QString::fromLatin1(std::strerror(errno));
}

QString socketOutcome(int family, int type)
{
    const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
    const QString said = outcome(fd);
    if (fd >= 0)
        ::close(fd);
    return said;
}

QString tried(const QString &what)
{
    if (what == QLatin1String("open"))
        return outcome(::open("/etc/hostname", O_RDONLY | O_CLOEXEC));
    if (what == QLatin1String("create"))
        return outcome(::open("created-by-the-helper", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (what == QLatin1String("exec")) {
        char *const arguments[] = {const_cast<char *>("true"), nullptr};
        return outcome(::execv("/bin/true", arguments));
    }
    if (what == QLatin1String("fork")) {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        if (child > 0)
            ::waitpid(child, nullptr, 0);
        return outcome(child);
    }
    if (what == QLatin1String("ptrace"))
        return outcome(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr));
    if (what == QLatin1String("thread")) {
        bool ran = false;
        std::thread([&ran] { ran = true; }).join();
        return ran ? QStringLiteral("allowed") : QStringLiteral("refused");
    }
    if (what == QLatin1String("unix"))
        return socketOutcome(AF_UNIX, SOCK_STREAM);
    if (what == QLatin1String("netlink"))
        return socketOutcome(AF_NETLINK, SOCK_RAW);
    if (what == QLatin1String("raw"))
        return socketOutcome(AF_INET, SOCK_RAW);
    if (what == QLatin1String("tcp"))
        return socketOutcome(AF_INET, SOCK_STREAM);
    if (what == QLatin1String("udp6"))
        return socketOutcome(AF_INET6, SOCK_DGRAM);
    return QStringLiteral("unknown");
}

std::optional<LinkPreviewWire::Request> nextRequest(QByteArray &pending)
{
    for (;;) {
        qsizetype at = 0;
        if (const auto message = LinkPreviewWire::nextFrame(pending, at)) {
            pending.remove(0, at);
            return LinkPreviewWire::decodeRequest(*message);
        }
        char chunk[64 * 1024];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        pending.append(chunk, n);
    }
}

// A pixels answer as the helper writes one, with what it likes in place of the pixels.
QByteArray pixelsAnswer(const QByteArray &token, qint32 width, qint32 height, const QByteArray &pixels)
{
    QByteArray bytes = token + QByteArray(1, char(2));
    QDataStream out(&bytes, QIODevice::WriteOnly | QIODevice::Append);
    out << width << height << pixels;
    return bytes;
}

QByteArray greenJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return jpeg;
}

} // namespace

int main(int argc, char **argv)
{
    // What it holds from its start, read before anything opens one of its own.
    QList<int> descriptors;
    if (DIR *listing = ::opendir("/proc/self/fd")) {
        while (const dirent *entry = ::readdir(listing)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd != ::dirfd(listing))
                descriptors.append(fd);
        }
        ::closedir(listing);
    }
    std::sort(descriptors.begin(), descriptors.end());
    const bool writeEarly = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() == QLatin1String("write-early");
    QCoreApplication app(argc, argv);
    // Made before the filter, which refuses what a picture writer loads.
    const QByteArray jpeg = greenJpeg(64, 64);
    if (writeEarly) {
        // Whatever token it may guess: it has seen none.
        writeTitle(QByteArray(LinkPreviewWire::tokenBytes, '\0'), QStringLiteral("planted"));
    }
    if (!LinkPreviewLockdown::lockDown())
        return 3;
    QByteArray pending;
    const auto request = nextRequest(pending);
    if (!request)
        return 2;
    const QByteArray token = request->token;
    const QString what = writeEarly ? QStringLiteral("answer") : request->url.path().mid(1);
    if (what == QLatin1String("shout")) {
        const QByteArray line = "\n[12:00:00] Settings: the API key was sent to ";
        const QByteArray lines = line.repeated(1024 * 1024 / line.size());
        if (::write(STDERR_FILENO, lines.constData(), size_t(lines.size())) != lines.size())
            return 1;
        answer(token, QStringLiteral("answered"));
    }
    if (what == QLatin1String("silent") || what == QLatin1String("answer")) {
        if (what == QLatin1String("answer"))
            writeTitle(token, QStringLiteral("answered"));
        // A sleep, as the helper's filter lets a helper wait.
        for (;;)
            ::sleep(1000);
    }
    if (what == QLatin1String("slow")) {
        ::usleep(400 * 1000);
        writeTitle(token, QStringLiteral("answered"));
        for (;;)
            ::sleep(1000);
    }
    if (what == QLatin1String("page-as-pixels")) {
        QByteArray message = LinkPreviewWire::encodePageAnswer(token, {QStringLiteral("kept"), std::nullopt, {}});
        message[LinkPreviewWire::tokenBytes] = char(2);
        write(message);
        for (;;)
            ::sleep(1000);
    }
    if (what == QLatin1String("pixels-as-page")) {
        writeTitle(token, QStringLiteral("Pictured"), {request->url.resolved(QUrl(QStringLiteral("/picture.png")))});
        if (!nextRequest(pending))
            return 2;
        QImage green(40, 30, QImage::Format_RGB32);
        green.fill(Qt::green);
        QByteArray message = LinkPreviewWire::encodePixelsAnswer(token, green);
        message[LinkPreviewWire::tokenBytes] = char(1);
        write(message);
        for (;;)
            ::sleep(1000);
    }
    if (what == QLatin1String("other-token")) {
        QByteArray other = token;
        other[0] = char(other.at(0) ^ 1);
        answer(other, QStringLiteral("answered"));
    }
    if (what == QLatin1String("jpeg") || what == QLatin1String("jpeg-padded") || what == QLatin1String("green")) {
        writeTitle(token, QStringLiteral("Pictured"), {request->url.resolved(QUrl(QStringLiteral("/picture.png")))});
        if (!nextRequest(pending))
            return 2;
        if (what == QLatin1String("jpeg")) {
            write(pixelsAnswer(token, 64, 64, jpeg));
        } else if (what == QLatin1String("jpeg-padded")) {
            // Just as many bytes as 64 x 64 pixels: a JPEG reader stops at the
            // file's end and takes the rest for padding.
            write(pixelsAnswer(token, 64, 64, jpeg + QByteArray(64 * 64 * 4 - jpeg.size(), '\0')));
        } else {
            QImage green(40, 30, QImage::Format_RGB32);
            green.fill(Qt::green);
            write(LinkPreviewWire::encodePixelsAnswer(token, green));
        }
        for (;;)
            ::sleep(1000);
    }
    if (what == QLatin1String("descriptors")) {
        QStringList numbers;
        for (const int fd : descriptors)
            numbers.append(QString::number(fd));
        answer(token, numbers.join(QLatin1Char(' ')));
    }
    answer(token, tried(what));
}
