#pragma once

#include "ui/composer/ComposerBackend.h"

class AIChattingInputViewModel;

// The Ask-AI screen's side of a ComposerBar: the conversation's text, sent as
// the next turn when it is not empty; dictation joins the text after a blank.
class AskAIComposerBackend : public ComposerBackend
{
    Q_OBJECT

public:
    explicit AskAIComposerBackend(AIChattingInputViewModel &chat, QObject *parent = nullptr);

    QString text() const override;
    void setText(const QString &text) override;
    bool canSend() const override;
    void send() override;

    QString placeholder() const override;
    QString promptPickedLine() const override;
    void deliverDictation(const QString &text) override;

private:
    AIChattingInputViewModel &m_chat;
};
