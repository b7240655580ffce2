#include "voice/SystemLog.h"

#include "model/ProductFolder.h"

#include <parakeet.h>
#include <whisper.h>

#include <mutex>
#include <syslog.h>

namespace {

void openOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { openlog(ProductFolder::bundleIdentifier, LOG_PID, LOG_USER); });
}

void recogniserLog(ggml_log_level level, const char *text, void *)
{
    if (level != GGML_LOG_LEVEL_ERROR && level != GGML_LOG_LEVEL_WARN)
        return;
    static const SystemLog log(QStringLiteral("whisper.cpp"));
    const QString message = QString::fromUtf8(text).trimmed();
    if (message.isEmpty())
        return;
    if (level == GGML_LOG_LEVEL_ERROR)
        log.error(message);
    else
        log.notice(message);
}

} // namespace

SystemLog::SystemLog(QString category)
    : m_category(category.toUtf8())
{
}

void SystemLog::debug(const QString &message) const
{
    write(LOG_DEBUG, message);
}
void SystemLog::info(const QString &message) const
{
    write(LOG_INFO, message);
}
void SystemLog::notice(const QString &message) const
{
    write(LOG_NOTICE, message);
}
void SystemLog::error(const QString &message) const
{
    write(LOG_ERR, message);
}

void SystemLog::write(int priority, const QString &message) const
{
    openOnce();
    syslog(priority, "%s: %s", m_category.constData(), message.toUtf8().constData());
}

void SystemLog::routeRecogniserLogs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        whisper_log_set(recogniserLog, nullptr);
        parakeet_log_set(recogniserLog, nullptr);
    });
}
