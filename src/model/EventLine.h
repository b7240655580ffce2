#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One checklist line of an event note as it is shown. lineIndex is the line's
// number in the note's whole text (blank lines included), which is what a
// checklist toggle needs; it differs from the line's position in the parsed list.
struct EventLine {
    QString content;
    bool isCompleted = false;
    int lineIndex = 0;

    // Every U+000A..U+000D, U+0085, U+2028 and U+2029 ends a line by itself, so
    // CR LF ends two lines. Blank lines give no value but use up their number.
    // An item is marked by a leading "[x]" (done) or "[ ]" (open), exactly.
    static QList<EventLine> parse(const QString &text);

    // The text cut into lines by the rule above; a checklist toggle numbers
    // lines with it, so it must stay the parser's own rule.
    static QStringList splitLines(const QString &text);
    // Removes space separators and tabs from both ends.
    static QString trimBlanks(QStringView text);
};
