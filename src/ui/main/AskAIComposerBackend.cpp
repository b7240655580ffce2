#include "ui/main/AskAIComposerBackend.h"

#include "ai/AIChattingInputViewModel.h"

namespace {

const QString placeholderText = QStringLiteral("/ for AI prompts or Ask anything...");
const QString promptPicked = QStringLiteral("Ask AI view - prompt title ");

} // namespace

AskAIComposerBackend::AskAIComposerBackend(AIChattingInputViewModel &chat, QObject *parent)
    : ComposerBackend(parent)
    , m_chat(chat)
{
    connect(&m_chat, &AIChattingInputViewModel::messageTextChanged, this, [this] {
        emit textChanged();
        emit canSendChanged();
    });
}

QString AskAIComposerBackend::text() const
{
    return m_chat.messageText();
}

void AskAIComposerBackend::setText(const QString &text)
{
    m_chat.setMessageText(text);
}

// The text as typed: blanks count here, and the conversation refuses them.
bool AskAIComposerBackend::canSend() const
{
    return !m_chat.messageText().isEmpty();
}

void AskAIComposerBackend::send()
{
    if (canSend())
        m_chat.sendMessage();
}

QString AskAIComposerBackend::placeholder() const
{
    return placeholderText;
}

QString AskAIComposerBackend::promptPickedLine() const
{
    return promptPicked;
}

void AskAIComposerBackend::deliverDictation(const QString &text)
{
    m_chat.appendTranscribedText(text);
}
