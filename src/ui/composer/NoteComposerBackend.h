#pragma once

#include "ui/composer/ComposerBackend.h"

class ChattingInputViewModel;
class ContentViewModel;

// The note composer's side of a ComposerBar: the composer model's text, pending
// attachments and input mode; every send goes to the category the timeline
// shows at that moment. Opening another category loads that category's mode.
class NoteComposerBackend : public ComposerBackend
{
    Q_OBJECT

public:
    NoteComposerBackend(ContentViewModel &contentViewModel, ChattingInputViewModel &inputViewModel,
                        QObject *parent = nullptr);

    QString text() const override;
    void setText(const QString &text) override;
    bool canSend() const override;
    void send() override;

    QString placeholder() const override;
    QString promptPickedLine() const override;

    InputMode inputMode() const override;
    void setInputMode(InputMode mode) override;
    void aboutToAttach() override;
    void sendFiles(const QStringList &paths, FilesLeftOut leftOut) override;

private:
    ContentViewModel &m_contentViewModel;
    ChattingInputViewModel &m_inputViewModel;
};
