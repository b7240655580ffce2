#pragma once

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;

// Sends a composer with a plain Return. Installed on the composer's text editor, it
// sees each key before the editor does and takes a Return or keypad Enter without
// Shift, Alt, Ctrl or Super while the editor has the focus, its window is the active
// window and the prompt menu is closed: it emits returnPressed() and the editor
// never sees the key, so no line break is inserted. Shift, Ctrl and Alt with Return
// insert a line break. While an input method is composing, Return belongs to it.
// Every other key passes on unchanged.
class ComposerReturnKeyFilter : public QObject
{
    Q_OBJECT

public:
    // Installs itself on `editor` (a QPlainTextEdit or QTextEdit) and lives as
    // long as it.
    explicit ComposerReturnKeyFilter(QWidget *editor);

    void setPromptMenuOpen(bool open) { m_promptMenuOpen = open; }
    bool isPromptMenuOpen() const { return m_promptMenuOpen; }
    bool isComposing() const { return m_composing; }

signals:
    void returnPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handleKey(QKeyEvent *key);
    void insertLineBreak();

    QPointer<QWidget> m_editor;
    bool m_promptMenuOpen = false;
    bool m_composing = false;
};
