#pragma once

#include "model/InputMode.h"
#include "notes/SelectedMediaItem.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// What a ComposerBar edits and sends: the note composer's model under a
// timeline, the conversation on the Ask-AI screen. The bar owns the editor, the
// keys, the buttons and the voice row; the backend owns the text and what
// sending means.
class ComposerBackend : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QString text() const = 0;
    virtual void setText(const QString &text) = 0;
    // Whether the send button and a plain Return send now.
    virtual bool canSend() const = 0;
    virtual void send() = 0;

    // The editor's hint while it is empty.
    virtual QString placeholder() const = 0;
    // The console line printed when a prompt is picked, before its title.
    virtual QString promptPickedLine() const = 0;
    // Dictation delivered while this composer owns voice input: into the text
    // field that has the focus, else onto the end of the text as it stands.
    virtual void deliverDictation(const QString &text);

    // A composer with an input mode: "/" opens the prompt menu in note mode only.
    virtual InputMode inputMode() const { return InputMode::note; }
    virtual void setInputMode(InputMode) {}
    // A composer that takes files: before the file picker opens, then with the
    // chosen files, which are sent at once with the text and read beside the
    // window. `leftOut` hears, once the files were read, which of them could
    // not be.
    using FilesLeftOut = std::function<void(const QList<SelectedMediaItem::ReadError> &)>;
    virtual void aboutToAttach() {}
    virtual void sendFiles(const QStringList &, FilesLeftOut leftOut)
    {
        if (leftOut)
            leftOut({});
    }

signals:
    void textChanged();
    void canSendChanged();
    void inputModeChanged();
};
