#include "ai/OnDeviceLLMService.h"

#include "ai/LLMConsole.h"

#include <QCoreApplication>
#include <QOperatingSystemVersion>
#include <QPointer>

namespace {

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
    if (prompt.promptText.isEmpty())
        return readyFailure("Error: Prompt text is empty", LLMServiceError::emptyPrompt());
    if (content.isEmpty())
        return readyFailure("Error: Content is empty", LLMServiceError::emptyContent());
    // No system this application is built for has the on-device model.
    return readyFailure("Error: Apple Intelligence LLM not supported on this OS version",
                        LLMServiceError::unsupportedOS());
}

QFuture<LLMResult> OnDeviceLLMService::chat(const QString &prompt, const LLMChatHistory &history)
{
    Q_UNUSED(history);
    if (prompt.isEmpty())
        return readyFailure("Error: Prompt is empty", LLMServiceError::emptyContent());
    return readyFailure("Error: Apple Intelligence LLM not supported on this OS version",
                        LLMServiceError::unsupportedOS());
}
