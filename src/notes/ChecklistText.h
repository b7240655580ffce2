#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Rewrites of a checklist note's text: one item per line, "[ ]" open and "[x]"
// done. Lines are cut and markers recognised exactly as the bubble's checklist
// parser (EventLine) does, so the line numbers it hands back name the same lines
// here; a CR LF pair ends two lines with an empty one between them.
namespace ChecklistText {

// Marked lines lose their marker and their indentation; other lines stay as
// they are. The text keeps its own line ends.
QString stripMarkers(const QString &text);

// Blank lines are dropped, marked lines kept character for character, every
// other line gets "[ ] " after its indentation. Lines are joined with "\n".
QString toChecklist(const QString &text);

// Ticks or unticks line `index`; a blank line stays as it is. The text keeps its
// own line ends. Absent when the index names no line.
std::optional<QString> toggleLine(const QString &text, qsizetype index);

} // namespace ChecklistText
