#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The text of a checklist note: one item per line, "[ ]" open and "[x]" done.
// Every line-break character ends a line on its own, so a CR LF pair ends two
// lines with an empty one between them; line numbers count those empty lines,
// exactly as the bubble's checklist parser numbers them.
namespace ChecklistText {

// The lines of a text and the break character after each line but the last, so
// that a rewritten text can keep its own line ends.
struct Lines {
    QStringList lines;
    QList<QChar> breaks;

    QString joined() const;
};

Lines split(const QString &text);

// Spaces (Unicode space separators) and tabs at both ends removed.
QString trimBlanks(const QString &line);

// Marked lines lose their marker and their indentation; other lines stay as
// they are. Line ends are kept.
QString stripMarkers(const QString &text);

// Blank lines are dropped, marked lines kept character for character, every
// other line gets "[ ] " after its indentation. Lines are joined with "\n".
QString toChecklist(const QString &text);

// Ticks or unticks line `index`; a blank line stays as it is. Absent when the
// index names no line.
std::optional<QString> toggleLine(const QString &text, qsizetype index);

} // namespace ChecklistText
