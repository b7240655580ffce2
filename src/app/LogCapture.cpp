#include "app/LogCapture.h"

#include "app/LogStoreVM.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

LogCapture::LogCapture(QObject *parent)
    : QObject(parent)
{
}

bool LogCapture::start()
{
    // A write to a pipe nobody reads any more fails instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (!m_capture.start({STDOUT_FILENO, STDERR_FILENO}, STDOUT_FILENO, [this](const QString &text) { take(text); }))
        return false;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

void LogCapture::setLogStore(LogStoreVM *logStore)
{
    m_logStore = logStore;
    if (!logStore)
        return;
    for (const Held &held : std::as_const(m_held))
        logStore->append(held.text, held.at);
    m_held.clear();
    m_heldCharacters = 0;
}

void LogCapture::take(const QString &text)
{
    if (m_logStore) {
        m_logStore->append(text);
        return;
    }
    if (m_heldCharacters + text.size() > maxHeldCharacters)
        return;
    m_heldCharacters += text.size();
    m_held.append({QTime::currentTime(), text});
}
