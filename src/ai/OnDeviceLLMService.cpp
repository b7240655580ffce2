#include "ai/OnDeviceLLMService.h"

#include "ai/LLMConsole.h"
#include "ai/LLMPreconditions.h"

#include <QCoreApplication>
#include <QOperatingSystemVersion>
#include <QPointer>

namespace {

QFuture<LLMResult> unsupported()
{
    // No system this application is built for has the on-device model.
    return readyFailure("Error: Apple Intelligence LLM not supported on this OS version",
                        LLMServiceError::unsupportedOS());
}

} // namespace

OnDeviceLLMService::OnDeviceLLMService(QObject *parent)
    : QObject(parent)
{
}

OnDeviceLLMService &OnDeviceLLMService::shared()
{
    static QPointer<OnDeviceLLMService> instance;
    if (!instance)
        instance = new OnDeviceLLMService(QCoreApplication::instance());
    return *instance;
}

bool OnDeviceLLMService::isSupportedOS()
{
    return QOperatingSystemVersion::currentType() == QOperatingSystemVersion::MacOS
        && QOperatingSystemVersion::current() >= QOperatingSystemVersion(QOperatingSystemVersion::MacOS, 26);
}

QString OnDeviceLLMService::transcript(const LLMChatHistory &history)
{
    if (history.isEmpty())
        return {};
    QString text = QStringLiteral("Conversation so far:\n");
    for (qsizetype i = std::max<qsizetype>(0, history.size() - transcriptPairLimit); i < history.size(); ++i) {
        const LLMChatTurn &turn = history.at(i);
        text += (turn.role == QLatin1String("user") ? QStringLiteral("User") : QStringLiteral("Assistant"))
            + QStringLiteral(": ") + turn.content + QLatin1Char('\n');
    }
    return text;
}

QFuture<LLMResult> OnDeviceLLMService::runPrompt(const AIPrompt &prompt, const QString &content)
{
    // The on-device model takes no key, model or address.
    if (auto refused = LLMPreconditions{}.refusePromptRun(prompt, content))
        return *refused;
    return unsupported();
}

QFuture<LLMResult> OnDeviceLLMService::chat(const QString &prompt, const LLMChatHistory &history)
{
    Q_UNUSED(history);
    if (auto refused = LLMPreconditions{}.refuseChat(prompt))
        return *refused;
    return unsupported();
}
