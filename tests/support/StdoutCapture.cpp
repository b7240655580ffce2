#include "StdoutCapture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

StdoutCapture::StdoutCapture(int fd)
    : m_fd(fd)
{
    std::fflush(stdout);
    std::fflush(stderr);
    QByteArray name = QFile::encodeName(QDir::tempPath() + QStringLiteral("/quillovane-stdout-XXXXXX"));
    m_fileFd = mkstemp(name.data());
    unlink(name.constData());
    m_savedFd = dup(m_fd);
    dup2(m_fileFd, m_fd);
}

StdoutCapture::~StdoutCapture()
{
    finish();
}

namespace {

// QtTest writes a failing check's verdict to standard output the moment it fails,
// which inside a live capture is the capture's file: without this the text log
// would never say which check failed, or where.
void tellTestVerdicts(const QString &captured)
{
    bool inVerdict = false;
    for (const QString &line : captured.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("FAIL!  : ")) || line.startsWith(QLatin1String("XPASS  : "))
            || line.startsWith(QLatin1String("QFATAL : "))) {
            inVerdict = true;
        } else if (!inVerdict || !line.startsWith(QLatin1Char(' '))) {
            inVerdict = false;
            continue;
        }
        std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    }
    std::fflush(stdout);
}

} // namespace

QString StdoutCapture::text()
{
    if (m_finished)
        return m_finalText;
    std::fflush(stdout);
    std::fflush(stderr);
    QByteArray bytes;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t n = pread(m_fileFd, buffer, sizeof buffer, offset);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
        offset += n;
    }
    return QString::fromUtf8(bytes);
}

QStringList StdoutCapture::finish()
{
    if (!m_finished) {
        m_finalText = text();
        m_finished = true;
        dup2(m_savedFd, m_fd);
        close(m_savedFd);
        close(m_fileFd);
        tellTestVerdicts(m_finalText);
    }
    QString lines = m_finalText;
    if (lines.endsWith(QLatin1Char('\n')))
        lines.chop(1);
    return lines.isEmpty() ? QStringList() : lines.split(QLatin1Char('\n'));
}
