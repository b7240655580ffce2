#pragma once

#include <QString>

class QPlainTextEdit;

// The text a person has in a plain-text editor, character for character.
//
// The editor keeps its text as blocks: every line feed, carriage return and
// paragraph separator put into it becomes a block break, and toPlainText() also
// turns no-break spaces into spaces and line separators into line feeds. Read that
// way, a note opened and saved untouched would change. This reads the editor's raw
// text instead and keeps, as it was given, every part that the person did not edit;
// only what was typed or pasted is read from the editor, its block breaks as line
// feeds.
class EditorText
{
public:
    explicit EditorText(QPlainTextEdit *editor);

    // Puts the text into the editor (the editor's signals are the caller's business).
    void setText(const QString &text);
    // The editor's text now. It becomes the base the next edit is measured against,
    // so reading after every edit keeps even the parts between two edits verbatim.
    QString text();

private:
    void remember(const QString &text, const QString &shown);

    QPlainTextEdit *m_editor;
    QString m_text;
    // The editor's raw text while it held m_text.
    QString m_shown;
    // Whether m_shown is m_text with its line ends made block breaks; when it is
    // not, nothing of m_text can be told apart and kept.
    bool m_matched = false;
};
