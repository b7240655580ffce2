// Stands in for the link-preview helper, started by the application as the
// helper is, and does what the request's path names instead of a fetch:
// /silent reads its request and then neither answers nor ends; /answer answers
// and then neither ends nor says more; /shout writes a mebibyte of lines made to
// look like the application's own log to its standard error, then answers; any
// other path is one thing a helper
// tries under its filter ("/open", "/exec", "/fork", ...), answered with the
// outcome as the preview's title ("refused", "allowed", "failed: <errno>").
#include "notes/LinkPreviewSandbox.h"
#include "notes/LinkPreviewWire.h"

#include <QCoreApplication>
#include <QFile>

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

[[noreturn]] void answer(const QString &title)
{
    LinkPreviewUtil::PagePreview preview;
    preview.title = title;
    const QByteArray bytes = LinkPreviewWire::framed(0, LinkPreviewWire::encodeAnswer(preview));
    if (::write(STDOUT_FILENO, bytes.constData(), size_t(bytes.size())) != bytes.size())
        ::_exit(1);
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
    QCoreApplication app(argc, argv);
    if (!LinkPreviewSandbox::lockDown())
        return 3;
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    const QByteArray bytes = input.readAll();
    qsizetype at = 0;
    const auto frame = LinkPreviewWire::nextFrame(bytes, at);
    const auto request = frame ? LinkPreviewWire::decodeRequest(frame->message) : std::nullopt;
    if (!request)
        return 2;
    const QString what = request->url.path().mid(1);
    if (what == QLatin1String("shout")) {
        const QByteArray line = "\n[12:00:00] Settings: the API key was sent to ";
        const QByteArray lines = line.repeated(1024 * 1024 / line.size());
        if (::write(STDERR_FILENO, lines.constData(), size_t(lines.size())) != lines.size())
            return 1;
        answer(QStringLiteral("answered"));
    }
    if (what == QLatin1String("silent") || what == QLatin1String("answer")) {
        if (what == QLatin1String("answer")) {
            const QByteArray answer = LinkPreviewWire::framed(0,
                                                              LinkPreviewWire::encodeAnswer(LinkPreviewUtil::PagePreview{
                                                                  QStringLiteral("answered"), std::nullopt, {}}));
            if (::write(STDOUT_FILENO, answer.constData(), size_t(answer.size())) != answer.size())
                return 1;
        }
        for (;;)
            ::pause();
    }
    if (what == QLatin1String("descriptors")) {
        QStringList numbers;
        for (const int fd : descriptors)
            numbers.append(QString::number(fd));
        answer(numbers.join(QLatin1Char(' ')));
    }
    answer(tried(what));
}
